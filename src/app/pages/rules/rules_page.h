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
    QWidget* row(const rules::Rule& rule, int index);
    // One row rebuilt in place and every badge refreshed: a switch must not
    // rebuild two thousand rows.
    void refreshRow(int index);
    // Every row's match badge from the model's current previews.
    void refreshBadges();

    RulesPageModel::ItemsSource currentItems_;
    std::unique_ptr<RulesPageModel> model_;
    QVBoxLayout* notice_;
    QVBoxLayout* content_;
    design::Card* card_ = nullptr;
    design::TextLabel* onCount_ = nullptr;
    std::vector<QWidget*> rowWidgets_;
    std::vector<design::Badge*> badges_;
    bool editorOpen_ = false;
    bool confirming_ = false;
};

} // namespace orvel::app
