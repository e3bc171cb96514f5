#pragma once
// Two parts side by side while both fit at their natural widths, the second
// under the first otherwise. The smallest width asked for is the wider part's
// smallest, so a narrow window stacks the parts instead of cutting them.
#include <QWidget>

#include <functional>

namespace orvel::design {

// Places its two parts itself (no layout), so its own size hints and height
// for a width are what the layout around it sees.
class SideBySide : public QWidget {
    Q_OBJECT
public:
    // `rowSpacing` between the parts in a row, `stackSpacing` between them stacked.
    SideBySide(QWidget* first, QWidget* second, int rowSpacing, int stackSpacing, QWidget* parent = nullptr);

    // How the width left over in a row is shared (all to the first by default).
    void setStretch(int first, int second);
    // Where each part sits across the row: Qt::AlignTop (default) or Qt::AlignVCenter.
    void setRowAlignment(Qt::Alignment first, Qt::Alignment second);
    // The width the first part needs to stand in a row, when less than its natural
    // width (a title whose subtitle may wrap beside the actions).
    void setFirstRowWidth(std::function<int()> width);
    bool stacked() const { return stacked_; }
    // Whether the parts stand in a row at this width.
    bool fitsRow(int width) const;

    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Places {
        QRect first, second;
        int height = 0;
    };
    Places places(int width) const;
    void place();

    QWidget* first_;
    QWidget* second_;
    int rowSpacing_;
    int stackSpacing_;
    int firstStretch_ = 1;
    int secondStretch_ = 0;
    Qt::Alignment firstAlignment_ = Qt::AlignTop;
    Qt::Alignment secondAlignment_ = Qt::AlignTop;
    std::function<int()> firstRowWidth_;
    bool stacked_ = false;
};

} // namespace orvel::design
