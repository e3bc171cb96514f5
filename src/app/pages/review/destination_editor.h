#pragma once
// Where one item goes inside the vault: a popover with the relative folder,
// saved as an override in the review store, or reset to the proposal.
#include <QFrame>
#include <QToolButton>

#include "core/review_item.h"

class QLineEdit;

namespace orvel::app {

class ReviewStore;
class DestinationEditor : public QFrame {
    Q_OBJECT
public:
    DestinationEditor(ReviewStore& store, core::ReviewItem item, QWidget* parent);
    // Opens the popover under anchor (global coordinates) with the item's current destination.
    static DestinationEditor* open(ReviewStore& store, const core::ReviewItem& item, const QRect& anchor,
                                   QWidget* parent);

    QLineEdit* field() const { return field_; }
    bool showsRefusal() const;
    void save();
    void reset();

private:
    ReviewStore& store_;
    core::ReviewItem item_;
    QLineEdit* field_;
    QWidget* refusal_;
};

// The pencil button of the inspector; the table paints its own.
class DestinationEditorButton : public QToolButton {
    Q_OBJECT
public:
    DestinationEditorButton(ReviewStore& store, core::ReviewItem item, QWidget* parent = nullptr);
    void refresh();

private:
    ReviewStore& store_;
    core::ReviewItem item_;
};

} // namespace orvel::app
