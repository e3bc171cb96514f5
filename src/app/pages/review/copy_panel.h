#pragma once
// The card that follows a copy into the vault and sums it up afterwards.
#include <QTimer>

#include "design/card.h"
#include "design/text_label.h"

class QProgressBar;

namespace orvel::app {

class ReviewStore;
class Workspace;

class CopyPanel : public design::Card {
    Q_OBJECT
public:
    CopyPanel(ReviewStore& store, Workspace& workspace, QWidget* parent = nullptr);
    void refresh();

private:
    void rebuild();
    void tick();
    void showProgress();

    ReviewStore& store_;
    Workspace& workspace_;
    QTimer timer_;
    int builtFor_ = -1;
    bool builtWithSummary_ = false;
    design::TextLabel* left_ = nullptr;
    design::TextLabel* right_ = nullptr;
    QProgressBar* bar_ = nullptr;
    QWidget* body_ = nullptr;
};

} // namespace orvel::app
