#pragma once
// The Overview's small views: a clickable tile that leads to another screen,
// the placeholder a tile shows while loading, one line of the status card and
// one row of recent activity.
#include <functional>
#include <optional>

#include <QPointer>

#include "activity/activity_record.h"
#include "app/pages/overview/overview_texts.h"
#include "design/card.h"
#include "design/symbols.h"
#include "design/theme_environment.h"

class QVariantAnimation;

namespace orvel::design {
class TextLabel;
}

namespace orvel::app::overview {

// A card that acts as one button: the content fills it, the symbol sits in the
// top trailing corner and turns into an arrow while hovered. Only the rounded
// card takes clicks.
class OverviewTile : public design::Card {
    Q_OBJECT
public:
    OverviewTile(design::Symbol symbol, const QString& help, std::function<void()> action, QWidget* parent = nullptr);

    // Replaces the content.
    void setContent(QWidget* content);
    QWidget* content() const { return content_; }
    bool hovered() const { return hover_; }
    // The corner symbol now shown.
    design::Symbol cornerSymbol() const;
    void click() { action_(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void setHover(bool hover);
    bool insideShape(const QPointF& point) const;

    design::Symbol symbol_;
    std::function<void()> action_;
    QWidget* content_ = nullptr;
    bool hover_ = false;
    bool pressed_ = false;
    double hoverAmount_ = 0; // 0…1, eased
    QPointer<QVariantAnimation> animation_;
};

// Label, a value bar and a detail bar while a tile's figure loads.
class TileSkeleton : public QWidget {
    Q_OBJECT
public:
    explicit TileSkeleton(const QString& label, QWidget* parent = nullptr);
};

// The tile's content: a statistic, its placeholder, or (with `usage`) a
// statistic over a usage bar.
QWidget* makeTileContent(const TileContent& tile, const std::optional<UsageContent>& usage, QWidget* parent);

// A status dot, a title, up to two lines of text (whole in the tooltip) and a
// trailing control.
class StatusLine : public QWidget {
    Q_OBJECT
public:
    StatusLine(design::OrvelTone tone, const QString& title, const QString& text, QWidget* trailing,
               QWidget* parent = nullptr);
    QString title() const { return title_; }
    QString text() const { return text_; }
    design::OrvelTone tone() const { return tone_; }
    QWidget* trailing() const { return trailing_; }

private:
    QString title_, text_;
    design::OrvelTone tone_;
    QWidget* trailing_;
};

// One activity record: kind icon, kind label, summary, result badge and time.
class ActivityLine : public QWidget {
    Q_OBJECT
public:
    ActivityLine(const activity::ActivityRecord& record, TimePoint now, QWidget* parent = nullptr);
    QString summary() const;
    QString time() const;

private:
    design::TextLabel* summary_;
    design::TextLabel* time_;
};

} // namespace orvel::app::overview
