#pragma once
// Long content in a page's scroll area, built only where the user looks.
//
// LazyColumn: a column of rows of different heights (cards, headers, lines).
// Each row gives an estimate of its height for a width and a way to build its
// widget; rows are placed by geometry, and only those within about a screen of
// the viewport exist as widgets. A built row is measured (its height for the
// width) and keeps that height while it is away; rows that scroll far off are
// destroyed and built again when they come back, so a row keeps its state in
// the page, not in its widget.
//
// LazyGrid: equal tiles in adaptive columns (as many as fit at the smallest
// tile width, widened up to the largest), built the same way. A grid inside a
// row of a LazyColumn, in the same scroll area, builds only its tiles near
// the viewport.
#include <functional>
#include <vector>

#include <QPointer>
#include <QString>
#include <QEvent>
#include <QWidget>

class QScrollArea;

namespace orvel::design {

// Tells the lazy widgets of one scroll area that what they show may have moved:
// the scroll bars moved, the viewport was resized, or a column moved its rows.
class ViewportWatch : public QObject {
    Q_OBJECT
public:
    static ViewportWatch* of(QScrollArea* scroll);
    QScrollArea* scrollArea() const { return scroll_; }
    void poke() { emit changed(); }
    // The part of `widget` (a descendant of the viewport) the viewport shows, in
    // the widget's coordinates, grown by `margin` above and below; empty when
    // the widget is not shown.
    QRect visiblePart(const QWidget* widget, int margin) const;

signals:
    void changed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit ViewportWatch(QScrollArea* scroll);
    QScrollArea* scroll_;
};

// What LazyColumn and LazyGrid share: they lay out again, once per turn of
// the event loop, whenever they are resized or shown or the viewport moves.
class LazyArea : public QWidget {
public:
    bool hasHeightForWidth() const override { return true; }

protected:
    LazyArea(QScrollArea* scroll, QWidget* parent);
    void scheduleLayout();
    virtual void layoutNow() = 0;
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

    QPointer<ViewportWatch> watch_;

private:
    static const QEvent::Type laterLayout;
    bool scheduled_ = false;
};

class LazyColumn : public LazyArea {
    Q_OBJECT
public:
    struct Row {
        // Identity: a row that keeps its id across setRows keeps its widget.
        QString id;
        std::function<int(int width)> estimate;
        std::function<QWidget*(QWidget* parent)> build;
    };

    LazyColumn(QScrollArea* scroll, QWidget* parent = nullptr);

    void setRows(std::vector<Row> rows);
    void setSpacing(int spacing);
    int spacing() const { return spacing_; }

    int rowCount() const { return int(slots_.size()); }
    // The row's widget while it is built, else null.
    QWidget* rowWidget(const QString& id) const;
    int builtRowCount() const;
    // The row's place in the column's coordinates (estimated until built).
    QRect rowRect(const QString& id) const;

    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {0, 0}; }

protected:
    bool event(QEvent* event) override;
    void layoutNow() override;

private:
    struct Slot {
        Row row;
        QPointer<QWidget> widget;
        int measured = -1;
        int measuredWidth = -1;
    };

    int heightOf(const Slot& slot, int width) const;
    void measure(Slot& slot, int width);

    std::vector<Slot> slots_;
    int spacing_ = 14;
    int lastHeight_ = 0;
    bool laying_ = false;
};

// Adaptive columns: as many as fit at the smallest tile width, each widened
// to share the width, up to the largest.
int adaptiveColumns(int width, int minTileWidth, int spacing);
int adaptiveTileWidth(int width, int minTileWidth, int maxTileWidth, int spacing);

class LazyGrid : public LazyArea {
    Q_OBJECT
public:
    struct Look {
        int minTileWidth = 168;
        int maxTileWidth = 240;
        int tileHeight = 100;
        int spacing = 12;
    };

    LazyGrid(QScrollArea* scroll, Look look, QWidget* parent = nullptr);

    // Replaces every tile: `build` makes tile `index` on `parent` when it comes near.
    void setTiles(int count, std::function<QWidget*(int index, QWidget* parent)> build);
    // Runs `fn` on every tile built now (to update them in place).
    void forEachBuiltTile(const std::function<void(int index, QWidget* tile)>& fn) const;
    QWidget* tile(int index) const;
    int builtTileCount() const;
    int tileCount() const { return count_; }

    // Columns and tile width for a width.
    int columnsFor(int width) const;
    int tileWidthFor(int width) const;
    QRect tileRect(int index, int width) const;

    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {look_.minTileWidth, 0}; }

protected:
    void layoutNow() override;

private:
    Look look_;
    int count_ = 0;
    std::function<QWidget*(int, QWidget*)> build_;
    std::vector<QPointer<QWidget>> tiles_;
};

} // namespace orvel::design
