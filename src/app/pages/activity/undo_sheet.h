#pragma once
// The confirmation of undoing one copy: every item with what will happen to it.
#include "design/sheet.h"

namespace orvel::design {
class OrvelButton;
}

namespace orvel::app {

class ActivityModel;

class UndoSheet : public design::Sheet {
    Q_OBJECT
public:
    static constexpr int sheetWidth = 640;
    UndoSheet(ActivityModel& model, QWidget* parent = nullptr);

    design::OrvelButton* confirmButton() const { return confirm_; }

protected:
    void reject() override;

private:
    void refreshButtons();

    ActivityModel& model_;
    design::OrvelButton* confirm_ = nullptr;
};

} // namespace orvel::app
