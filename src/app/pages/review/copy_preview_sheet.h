#pragma once
// The sheet that shows the copy plan before anything is written.
#include "design/sheet.h"

namespace orvel::design {
class OrvelButton;
class TextLabel;
}

namespace orvel::app {

class ReviewStore;

class CopyPreviewSheet : public design::Sheet {
    Q_OBJECT
public:
    CopyPreviewSheet(ReviewStore& store, QWidget* parent = nullptr);
    void refresh();

protected:
    void reject() override;

private:
    ReviewStore& store_;
    QWidget* body_ = nullptr;
    design::TextLabel* note_;
    design::OrvelButton* copy_;
};

} // namespace orvel::app
