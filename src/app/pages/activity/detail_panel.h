#pragma once
// The right column of the Activity page: the selected record as a receipt, with
// the copy check and the undo of a copy.
#include <QWidget>

#include "activity/activity_record.h"

class QVBoxLayout;

namespace orvel::design {
class Card;
}

namespace orvel::app {

class ActivityModel;

class DetailPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr int width = 320;
    explicit DetailPanel(ActivityModel& model, QWidget* parent = nullptr);

private:
    void rebuild();
    QWidget* receipt(const activity::ActivityRecord& record);
    QWidget* pathRow(const QString& label, const std::string& path, const char* icon, QWidget* parent);
    QWidget* verification(const activity::ActivityRecord& record, QWidget* parent);
    QWidget* undo(const activity::ActivityRecord& record, QWidget* parent);

    ActivityModel& model_;
    design::Card* card_;
    QWidget* content_ = nullptr;
};

} // namespace orvel::app
