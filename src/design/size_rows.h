#pragma once
// A painted list of names with their sizes and shares: a coloured mark, an
// optional small symbol, the name, the size, the share, and two glyph buttons
// (show in the file manager, open it here), with an optional share bar under
// each row. The space explorer's areas and the disk map's legend use it.
#include <QFont>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "design/list_rows.h"
#include "design/painted_list.h"
#include "design/palette.h"
#include "design/symbols.h"

namespace orvel::design {

struct SizeRow {
    enum class Mark { dot, swatch, lock };
    std::string id; // unique in the list
    QString name;
    std::string path;          // what its buttons act on
    QString size;              // empty: no size shown
    QString share;             // empty: no share shown
    std::optional<double> bar; // the fraction filled in a bar under the row
    Mark mark = Mark::dot;
    std::optional<int> branch;             // the mark's chart colour, else `tint`
    ColorRole tint = ColorRole::textMuted; // also the lock's colour
    std::optional<Symbol> icon;            // a small symbol before the name
    ColorRole nameRole = ColorRole::text;
    bool canReveal = false;
    bool canOpen = false;
    QString accessibleName; // the row as read aloud

    std::string key() const { return id; }
    bool operator==(const SizeRow&) const = default;
};

struct SizeRowLook {
    int padX = 0;    // inside each row, left and right
    int padY = 5;    // above and below the line
    int spacing = 2; // between rows
    QFont nameFont, sizeFont, shareFont;
    ColorRole shareRole = ColorRole::text2;
    int shareWidth = 52; // the share column, right-aligned
    int markSize = 9;
    bool hotRows = false; // rows the pointer or the model marks hot get a highlight
    QString revealTip, openTip;
    QString revealName, openName; // accessible names, with %1 for the row's name
};

class SizeRowModel : public ListRows<SizeRow> {
public:
    using ListRows<SizeRow>::ListRows;
    QVariant data(const QModelIndex& index, int role) const override;
};

class SizeRowList : public PaintedList {
    Q_OBJECT
public:
    enum class Part { name, size, share, reveal, open };

    SizeRowList(SizeRowLook look, QWidget* parent = nullptr);

    SizeRowModel& rows() const { return *rows_; }
    void setRows(std::vector<SizeRow> rows) { rows_->update(std::move(rows)); }
    // Rows shown highlighted beside the hovered one (the chart's hover).
    void setHot(std::function<bool(const SizeRow&)> hot);
    QRect partRect(int row, Part part) const;
    int rowHeight() const;

    std::vector<PaintedControl> controls(int row) const override;

signals:
    void revealRequested(int row);
    void openRequested(int row);
    void clicked(int row);
    void menuRequested(int row, const QPoint& globalPos);

protected:
    void rowClicked(int row) override { emit clicked(row); }
    void rowMenuRequested(int row, const QPoint& at) override { emit menuRequested(row, at); }

private:
    friend class SizeRowDelegate;
    SizeRowLook look_;
    SizeRowModel* rows_;
    std::function<bool(const SizeRow&)> hot_;
};

} // namespace orvel::design
