#pragma once
// The sheet that shows the copy plan before anything is written.
#include <QDialog>

class QVBoxLayout;

namespace orvel::app {

class ReviewStore;

class CopyPreviewSheet : public QDialog {
    Q_OBJECT
public:
    CopyPreviewSheet(ReviewStore& store, QWidget* parent = nullptr);
    void refresh();

protected:
    void reject() override;

private:
    ReviewStore& store_;
    QVBoxLayout* column_;
    QWidget* body_ = nullptr;
};

} // namespace orvel::app
