#pragma once

#include "design/framed_box.h"

class QScrollArea;
class QVBoxLayout;

namespace orvel::design {

// A framed, scrolling list of rows, each followed by a divider. Its height
// follows the rows, clamped between minHeight and maxHeight; past that it
// scrolls.
class RowList : public FramedBox {
    Q_OBJECT
public:
    RowList(int minHeight, int maxHeight, double strokeWidth, QWidget* parent = nullptr);

    // The widget rows are built on (pass it as their parent).
    QWidget* rowsParent() const { return rows_; }
    void addRow(QWidget* row);
    void removeAllRows();
    // Sets the height from the rows added so far, and again whenever the width
    // changes: wrapped rows are as tall as their width makes them.
    void fitHeight();
    QScrollArea* scrollArea() const { return scroll_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void fitTo(int width);

    bool fitting_ = false;
    int minHeight_;
    int maxHeight_;
    QScrollArea* scroll_;
    QWidget* rows_;
    QVBoxLayout* rowsLayout_;
};

} // namespace orvel::design
