#pragma once
// Past clean-ups on the Free up space page, newest first, each with its
// summary, its steps behind a disclosure and an undo while something of it
// is still in the Trash. It starts folded; the entries are built on opening.
#include <QWidget>

#include <set>
#include <string>

#include "design/card.h"

class QVBoxLayout;

namespace orvel::design {
class SymbolView;
class TextLabel;
} // namespace orvel::design

namespace orvel::app {

class ReclaimModel;
class Workspace;

class ReclaimHistoryCard : public design::Card {
    Q_OBJECT
public:
    ReclaimHistoryCard(ReclaimModel& model, Workspace& workspace, QWidget* parent = nullptr);

    bool isOpen() const { return open_; }
    void toggleOpen();
    QWidget* headerButton() const { return headerButton_; }
    design::TextLabel* countLabel() const { return count_; }
    design::SymbolView* chevron() const { return chevron_; }
    // The entries' holder (empty while folded).
    QWidget* entries() const { return entries_; }
    void toggleSteps(const std::string& receiptID);

private:
    void refreshHeader();
    void rebuild();

    ReclaimModel& model_;
    Workspace& workspace_;
    bool open_ = false;
    QWidget* headerButton_;
    design::SymbolView* chevron_;
    design::TextLabel* count_;
    design::TextLabel* note_;
    QWidget* entries_;
    QVBoxLayout* entryColumn_;
    std::set<std::string> openSteps_;
};

} // namespace orvel::app
