#pragma once

#include <QHBoxLayout>

#include "design/text_label.h"

namespace orvel::design {

// The serif title, subtitle and action buttons at the top of a page.
class PageHeader : public ThemedWidget {
    Q_OBJECT
public:
    PageHeader(const QString& title, const QString& subtitle, QWidget* parent = nullptr);

    // Appends an action at the trailing edge (spacing 8).
    void addAction(QWidget* action);
    QHBoxLayout* actionsLayout() const { return actions_; }
    TextLabel* titleLabel() const { return title_; }
    TextLabel* subtitleLabel() const { return subtitle_; }

private:
    TextLabel* title_;
    TextLabel* subtitle_;
    QHBoxLayout* actions_;
};

} // namespace orvel::design
