#pragma once
// One finding of the Free up space list: tick box (or the information-only
// mark), category, title with its tags, what removing it does and its size;
// opened in place it explains the finding and lists every path with its size.
// Open and ticked live in the page model, so a rebuilt row comes back as it was.
#include <QWidget>

#include <functional>

#include "design/orvel_tone.h"
#include "design/symbols.h"
#include "design/theme_environment.h"
#include "platform/cancel_flag.h"
#include "reclaim/scan/reclaim_candidate.h"

class QCheckBox;
class QPainter;
class QLabel;

namespace orvel::design {
class TextLabel;
}

namespace orvel::app {

class ReclaimModel;
class Workspace;

// A plain button whose whole rectangle is clickable (a row's open button, a section's fold).
class ClickArea : public QWidget {
public:
    ClickArea(std::function<void()> onClick, QWidget* parent);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    std::function<void()> onClick_;
};

// The small grey capsule of a title line.
class ReclaimTag : public design::ThemedWidget {
    Q_OBJECT
public:
    ReclaimTag(const QString& text, const design::Symbol& icon, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    // The same capsule for views that paint their rows; returns its width.
    static double paint(QPainter& painter, const QPointF& topLeft, const QString& text, const design::Symbol& icon,
                        const design::Palette& palette);
    static double widthFor(const QString& text);
    static constexpr int height = 19;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString text_;
    design::Symbol icon_;
};

// A command to copy, shown whole (wrapped, never cut) with its control
// characters visible; Orvel never runs it.
class ReclaimCommandBox : public QWidget {
    Q_OBJECT
public:
    ReclaimCommandBox(const std::string& command, Workspace& workspace, QWidget* parent = nullptr);
    QLabel* commandLabel() const { return label_; }

private:
    QLabel* label_;
};

class ReclaimRow : public QWidget {
    Q_OBJECT
public:
    ReclaimRow(ReclaimModel& model, reclaim::ReclaimCandidate candidate, Workspace& workspace,
               QWidget* parent = nullptr);
    ~ReclaimRow() override;

    const reclaim::ReclaimCandidate& candidate() const { return c_; }
    bool isOpen() const;
    void toggleOpen();
    QCheckBox* checkBox() const { return check_; }
    QWidget* detail() const { return detail_; }
    QWidget* commandBox() const { return command_; }
    // The context menu's entries, in order (for tests and the menu itself).
    QStringList menuEntries() const;
    void triggerMenuEntry(const QString& entry);

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void syncOpen();
    void syncChecked();
    void startMeasuring();
    void stopMeasuring();

    ReclaimModel& model_;
    reclaim::ReclaimCandidate c_;
    Workspace& workspace_;
    QCheckBox* check_ = nullptr;
    QWidget* chevron_ = nullptr;
    QWidget* command_ = nullptr;
    QWidget* detail_ = nullptr;
    bool shownOpen_ = false;
    platform::CancelFlag measuring_;
};

// The monospaced font of paths and commands.
QFont monoFont(double size);

// The risk label: "Safe", "Review" or "Careful" in its tone.
QWidget* makeRiskBadge(reclaim::ReclaimRisk risk, QWidget* parent);
QString riskName(reclaim::ReclaimRisk risk);
design::OrvelTone riskTone(reclaim::ReclaimRisk risk);
design::Symbol riskSymbol(reclaim::ReclaimRisk risk);

} // namespace orvel::app
