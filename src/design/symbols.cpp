/*
 * Draws symbols by name with glyphs of the Material Icons font. A fixed table gives the glyph's
 * code for a name and whether a circle belongs around it; paint() then draws a ring, a filled disc
 * with the glyph cut out, the bare glyph, or a dashed box with a question mark when the name is
 * unknown. icon() runs the same painting on pixmaps. The font is registered with Qt when it is
 * first asked for, so a QGuiApplication has to exist by then.
 */
#include "design/symbols.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <mutex>

namespace orvel::design::Symbols {

namespace {

constexpr const char* kFontFile = "/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf";

// Loads the font file once per process; later calls return the stored family name.
// addApplicationFont() gives -1 when the file cannot be loaded, and the name then falls back to
// "Material Icons", which still finds the font if the system has it installed.
QString loadFamily() {
    static QString family;
    static std::once_flag once;
    std::call_once(once, [] {
        const int id = QFontDatabase::addApplicationFont(QString::fromUtf8(kFontFile));
        const QStringList families = id >= 0 ? QFontDatabase::applicationFontFamilies(id) : QStringList{};
        family = families.isEmpty() ? QStringLiteral("Material Icons") : families.first();
    });
    return family;
}

} // namespace

// Built on the first call and not changed afterwards, so the pointers find() returns into it stay
// valid. Names may share a glyph: "arrow.uturn.backward" and its two circled forms all use 0xe166,
// and only the enclosure tells them apart. A code has to fit in one 16-bit QChar, and nothing here
// checks that the font contains it.
const std::vector<Entry>& table() {
    static const std::vector<Entry> entries{
        {"info.circle.fill", "info", 0xe88e},
        {"info.circle", "info_outline", 0xe88f},
        {"checkmark.circle.fill", "check_circle", 0xe86c},
        {"checkmark.circle", "check_circle_outline", 0xe92d},
        {"checkmark", "check", 0xe5ca},
        {"exclamationmark.triangle.fill", "warning", 0xe002},
        {"exclamationmark.triangle", "warning_amber", 0xf083},
        {"xmark.octagon.fill", "dangerous", 0xe99a},
        {"xmark.circle.fill", "cancel", 0xe5c9},
        {"xmark", "close", 0xe5cd},
        {"trash", "delete_outline", 0xe92e},
        {"trash.fill", "delete", 0xe872},
        {"trash.circle.fill", "delete", 0xe872, Enclosure::disc},
        {"arrow.up.trash", "delete_sweep", 0xe16c},
        {"magnifyingglass", "search", 0xe8b6},
        {"arrow.clockwise", "refresh", 0xe5d5},
        {"lock.fill", "lock", 0xe897},
        {"lock", "lock_outline", 0xe899},
        {"lock.open", "lock_open", 0xe898},
        {"lock.open.display", "lock_open", 0xe898},
        {"lock.shield", "security", 0xe32a},
        {"paintpalette", "palette", 0xe40a},
        {"iphone", "phone_iphone", 0xe325},
        {"internaldrive", "dns", 0xe875}, // a drive bay; "storage" reads as a list
        {"externaldrive", "save", 0xe161},
        {"externaldrive.badge.questionmark", "device_unknown", 0xe339},
        {"chevron.down", "expand_more", 0xe5cf},
        {"chevron.up", "expand_less", 0xe5ce},
        {"chevron.right", "chevron_right", 0xe5cc},
        {"chevron.left", "chevron_left", 0xe5cb},
        {"tray", "inbox", 0xe156},
        {"tray.full", "all_inbox", 0xe97f},
        {"tray.full.fill", "all_inbox", 0xe97f},
        {"tray.and.arrow.down", "move_to_inbox", 0xe168},
        {"sparkles", "auto_awesome", 0xe65f},
        {"plus", "add", 0xe145},
        {"minus.circle", "remove_circle_outline", 0xe15d},
        {"minus.circle.fill", "remove_circle", 0xe15c},
        {"gearshape", "settings", 0xe8b8},
        {"folder", "folder_open", 0xe2c8},
        {"folder.fill", "folder", 0xe2c7},
        {"folder.badge.plus", "create_new_folder", 0xe2cc},
        {"folder.badge.questionmark", "rule_folder", 0xf1c9},
        {"ellipsis", "more_horiz", 0xe5d3},
        {"ellipsis.circle", "pending", 0xef64},
        {"doc", "description", 0xe873},
        {"doc.text", "article", 0xef42},
        {"doc.on.doc", "content_copy", 0xe14d},
        {"doc.zipper", "folder_zip", 0xeb2c},
        {"doc.text.magnifyingglass", "find_in_page", 0xe880},
        {"clock.arrow.circlepath", "history", 0xe889},
        {"arrow.up.right", "north_east", 0xf1e1},
        {"arrow.down.right", "south_east", 0xf1e4},
        {"wand.and.stars", "auto_fix_high", 0xe663},
        {"terminal", "terminal", 0xeb8e},
        {"square.grid.2x2", "grid_view", 0xe9b0},
        {"square.grid.3x3", "apps", 0xe5c3},
        {"square.and.arrow.up", "ios_share", 0xe6b8},
        {"square.and.arrow.up.on.square", "ios_share", 0xe6b8},
        {"square.and.arrow.down.on.square", "download", 0xf090},
        {"square.on.square", "filter_none", 0xe3e0},
        {"plus.square.on.square", "library_add", 0xe02e},
        {"square.dashed", "crop_free", 0xe3c2},
        {"square.stack.3d.up", "layers", 0xe53b},
        {"sidebar.right", "view_sidebar", 0xf114},
        {"power", "power_settings_new", 0xe8ac},
        {"photo", "photo", 0xe410},
        {"photo.on.rectangle", "photo_library", 0xe413},
        {"photo.on.rectangle.angled", "photo_library", 0xe413},
        {"line.3.horizontal.decrease.circle", "filter_list", 0xe152},
        {"largecircle.fill.circle", "radio_button_checked", 0xe837},
        {"circle", "radio_button_unchecked", 0xe836},
        {"circle.dashed", "incomplete_circle", 0xe79b},
        {"hand.raised", "pan_tool", 0xe925},
        {"hand.raised.fill", "pan_tool", 0xe925},
        {"equal", "drag_handle", 0xe25d},
        {"checkmark.shield", "gpp_good", 0xf013},
        {"checkmark.shield.fill", "verified_user", 0xe8e8},
        {"checkmark.seal", "verified", 0xef76},
        {"chart.xyaxis.line", "show_chart", 0xe6e1},
        {"chart.line.uptrend.xyaxis", "trending_up", 0xe8e5},
        {"chart.bar.doc.horizontal", "analytics", 0xef3e},
        {"chart.pie", "pie_chart", 0xe6c4},
        {"bolt.horizontal", "bolt", 0xea0b},
        {"bell.badge", "notifications_active", 0xe7f7},
        {"arrow.uturn.backward", "undo", 0xe166},
        {"arrow.uturn.backward.circle", "undo", 0xe166, Enclosure::ring},
        {"arrow.uturn.backward.circle.fill", "undo", 0xe166, Enclosure::disc},
        {"arrow.uturn.right.circle", "redo", 0xe15a, Enclosure::ring},
        {"arrow.triangle.2.circlepath", "sync", 0xe627},
        {"arrow.triangle.branch", "alt_route", 0xf184},
        {"arrow.turn.down.right", "subdirectory_arrow_right", 0xe5da},
        {"arrow.right.circle.fill", "arrow_circle_right", 0xeaaa},
        {"arrow.forward.circle", "arrow_circle_right", 0xeaaa},
        {"arrow.down.doc", "file_download", 0xe2c4},
        {"arrow.down.circle", "arrow_circle_down", 0xf181},
        {"arrow.left.and.right", "swap_horiz", 0xe8d4},
        {"archivebox", "inventory_2", 0xe1a1},
        {"shippingbox", "inventory", 0xe179},
        {"checklist", "checklist", 0xe6b1},
        {"app.badge", "apps", 0xe5c3},
        {"slider.horizontal.3", "tune", 0xe429},
        {"pencil.circle", "edit", 0xe3c9, Enclosure::ring},
        {"pencil.circle.fill", "edit", 0xe3c9, Enclosure::disc},
        {"person.crop.square", "account_box", 0xe851},
        {"eye.fill", "visibility", 0xe8f4},
        {"play.fill", "play_arrow", 0xe037},
        {"hammer", "build", 0xe869},
        {"film", "movie", 0xe02c},
        {"envelope", "email", 0xe0be},
        {"app", "apps", 0xe5c3},
    };
    return entries;
}

// Walks the table from the top, so if a name were listed twice the first entry would count. The
// match is exact, case included, and null means the name is unknown.
const Entry* find(std::string_view name) {
    for (const Entry& e : table())
        if (name == e.name) return &e;
    return nullptr;
}

std::optional<char16_t> codepoint(std::string_view name) {
    if (const Entry* e = find(name)) return e->codepoint;
    return std::nullopt;
}

// Qt takes no pixel size of 0 or less, hence the floor of 1. Sizes are rounded to whole pixels:
// 13.2 becomes 13.
QFont font(double size) {
    QFont f(loadFamily());
    f.setPixelSize(qMax(1, qRound(size)));
    f.setHintingPreference(QFont::PreferNoHinting);
    return f;
}

void paint(QPainter& painter, const Symbol& symbol, const QRectF& rect, const QColor& color, double size) {
    // Hints, pen, brush and font change below; the restore at the end gives the caller's back.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const Entry* entry = find(symbol.name);
    // An enclosed symbol is centred in rect and as wide as size, even if rect is smaller, since
    // nothing here clips it.
    if (entry && entry->enclosure != Enclosure::none) {
        // The circle is as wide as the font's own circled glyphs; the glyph inside at about half.
        const QRectF circle(rect.center().x() - size / 2, rect.center().y() - size / 2, size, size);
        const QString glyph(QChar(entry->codepoint));
        if (entry->enclosure == Enclosure::ring) {
            // A twelfth of the size, but at least 1 so small rings stay visible: size 24 gives 2,
            // size 11 gives 1.
            const double stroke = std::max(1.0, size / 12);
            painter.setPen(QPen(color, stroke));
            painter.setBrush(Qt::NoBrush);
            // The pen straddles the path, so moving the path in by half the stroke keeps the outer
            // edge at size: for 24 the path is 22 across.
            painter.drawEllipse(circle.adjusted(stroke / 2, stroke / 2, -stroke / 2, -stroke / 2));
            painter.setFont(font(size * 0.62));
            painter.drawText(circle, Qt::AlignCenter, glyph);
        } else {
            // Cut out on an image of its own: clearing on the painter's device would
            // punch through whatever was drawn below.
            const double ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
            // Made in device pixels so the disc stays sharp on dense screens: size 24 at ratio 2
            // gives 49 by 49, the extra pixel leaving room where rounding would cut the edge.
            QImage disc((circle.size() * ratio).toSize() + QSize(1, 1), QImage::Format_ARGB32_Premultiplied);
            disc.setDevicePixelRatio(ratio);
            // A new QImage holds undefined pixels, so it has to be filled before anything is
            // drawn.
            disc.fill(Qt::transparent);
            QPainter cut(&disc);
            cut.setRenderHint(QPainter::Antialiasing);
            cut.setRenderHint(QPainter::TextAntialiasing);
            cut.setPen(Qt::NoPen);
            cut.setBrush(color);
            const QRectF local(0, 0, size, size);
            cut.drawEllipse(local);
            // From here on drawing erases: the glyph's shape turns transparent whatever the pen's
            // colour, and what lies below the symbol shows through it.
            cut.setCompositionMode(QPainter::CompositionMode_Clear);
            cut.setFont(font(size * 0.62));
            cut.setPen(Qt::black);
            cut.drawText(local, Qt::AlignCenter, glyph);
            cut.end();
            painter.drawImage(circle.topLeft(), disc);
        }
    } else if (entry) {
        // Material glyphs fill their em square, so the symbol sits a little
        // larger than the text it stands beside, like the system's symbols.
        painter.setFont(font(size * 1.2));
        painter.setPen(color);
        painter.drawText(rect, Qt::AlignCenter, QString(QChar(entry->codepoint)));
    } else {
        // An unknown name still shows up, as a placeholder. Unlike the circles it is held within
        // rect: size 11 in a rect 9 wide gives a box of 9.
        const double side = qMin(size, qMin(rect.width(), rect.height()));
        const QRectF box(rect.center().x() - side / 2, rect.center().y() - side / 2, side, side);
        QPen pen(color, 1.0, Qt::DashLine);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        // Half a pixel in, so that the line, 1 wide, lies inside the box.
        painter.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 2, 2);
        // The question mark uses the font the painter came with, not the icon font.
        QFont f = painter.font();
        f.setPixelSize(qMax(1, qRound(side * 0.7)));
        painter.setFont(f);
        painter.drawText(box, Qt::AlignCenter, QStringLiteral("?"));
    }
    painter.restore();
}

// Holds one pixmap for ratio 1 and one for 2: size 24 makes 24 and 48 pixels square. The colour is
// painted in, so another colour needs a new icon.
QIcon icon(const Symbol& symbol, const QColor& color, int size) {
    QIcon result;
    for (const double dpr : {1.0, 2.0}) {
        QPixmap pixmap(qRound(size * dpr), qRound(size * dpr));
        pixmap.setDevicePixelRatio(dpr);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        // Coordinates are logical at both ratios. paint() enlarges a bare glyph by 1.2 and the
        // division undoes that: for size 24 it passes 20, and the glyph comes out at 24, as large
        // as the pixmap. A circled symbol is not enlarged, so its circle is 20 across.
        paint(painter, symbol, QRectF(0, 0, size, size), color, size / 1.2);
        painter.end();
        result.addPixmap(pixmap);
    }
    return result;
}

} // namespace orvel::design::Symbols
