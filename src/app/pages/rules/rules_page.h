#pragma once
// The Rules page: the ordered list of filing rules with their match counts,
// the header actions, the notice and the row actions. State lives in
// RulesPageModel; this widget draws it and forwards the user's actions.
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

#include "app/pages/rules/rules_page_model.h"

class QVBoxLayout;

namespace orvel::design {
class Badge;
class Card;
class TextLabel;
} // namespace orvel::design

namespace orvel::app {

class RulesPage : public QWidget {
    Q_OBJECT
public:
    RulesPage(RulesPageModel::ItemsSource currentItems, std::function<void()> onChanged, FilePanels& panels,
              QWidget* parent = nullptr);

    RulesPageModel& model() { return *model_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void rebuild();
    void openEditor();
    void confirmDelete();
    // The "N rules on" count after one rule's switch changed.
    void refreshOnCount();

    RulesPageModel::ItemsSource currentItems_;
    std::unique_ptr<RulesPageModel> model_;
    QVBoxLayout* notice_;
    QVBoxLayout* content_;
    design::TextLabel* onCount_ = nullptr;
    bool editorOpen_ = false;
    bool confirming_ = false;
};

} // namespace orvel::app
