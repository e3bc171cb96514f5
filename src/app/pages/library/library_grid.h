#pragma once
// The library's photos and videos as one painted grid of month sections in
// the screen's scroll area: tiles in adaptive columns from the tile side to
// 1.5 times it, 6 px apart, each month under a header that stays pinned to
// the top of the viewport while its month is in view. Only the part the
// viewport shows is painted, and only painted tiles ask for thumbnails.
// Click selects, double click opens, the context menu opens, previews,
// shows in the folder or copies the path; Space, Return and Escape act on
// the selection and pass on without one.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QPointer>
#include <QWidget>

#include "app/pages/library/library_sections.h"

class QMenu;
class QScrollArea;

namespace orvel::design {
class ViewportWatch;
}

namespace orvel::app {

class ThumbnailService;
class Workspace;

class LibraryGrid : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSpacing = 6;
    static constexpr int kHeaderHeight = 34;

    LibraryGrid(Workspace& workspace, ThumbnailService& thumbnails, QWidget* parent = nullptr);

    void setSections(std::vector<LibrarySection> sections);
    const std::vector<LibrarySection>& sections() const { return sections_; }
    void setSide(double side);
    double side() const { return side_; }

    // The selected file's path; it may name a file of another filter.
    const std::optional<std::string>& selection() const { return selection_; }
    void setSelection(std::optional<std::string> path);
    // The file shown in the preview; the page presents it.
    const std::optional<std::string>& quickLook() const { return quickLook_; }
    void setQuickLook(std::optional<std::string> path);

    // Geometry for a width: each tile's place and each header's top.
    int columnsFor(int width) const;
    int tileWidthFor(int width) const;
    QRect tileRect(size_t section, size_t index) const;
    QRect headerRect(size_t section) const;
    // The item under a point; none between tiles and on headers.
    const library::MediaItem* itemAt(const QPoint& point) const;
    // The section whose header is pinned to the viewport's top, if any.
    std::optional<size_t> pinnedSection() const;
    // The context menu of a tile, as the right click shows it.
    QMenu* menuFor(const library::MediaItem& item, QWidget* parent);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void selectionChanged();
    void quickLookChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool event(QEvent* event) override;

private:
    void relayout(int width) const;
    void watchViewport();
    QRect visibleRect() const;
    void paintTile(QPainter& painter, const library::MediaItem& item, const QRect& rect);
    void paintHeader(QPainter& painter, const LibrarySection& section, const QRect& rect);
    void open(const std::string& path);

    Workspace& workspace_;
    ThumbnailService& thumbnails_;
    std::vector<LibrarySection> sections_;
    double side_ = 120;
    std::optional<std::string> selection_;
    std::optional<std::string> quickLook_;
    QPointer<design::ViewportWatch> watch_;
    // Layout for layoutWidth_: each section's top, its header included.
    mutable int layoutWidth_ = -1;
    mutable int columns_ = 1;
    mutable int tileWidth_ = 1;
    mutable std::vector<int> tops_;
    mutable int height_ = 0;
};

} // namespace orvel::app
