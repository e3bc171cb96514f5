#pragma once
// The pieces of a finding's row in the Free up space list: the explanation
// under an open row, the command box, the title tags, the risk badge. The row
// itself is painted by the results list.
#include <QWidget>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "design/orvel_tone.h"
#include "design/symbols.h"
#include "design/theme_environment.h"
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

// The small grey capsule of a title line, painted into a view's row.
struct ReclaimTag {
    // Paints the capsule with its top-left corner at `topLeft`; returns its width.
    static double paint(QPainter& painter, const QPointF& topLeft, const QString& text, const design::Symbol& icon,
                        const design::Palette& palette);
    static double widthFor(const QString& text);
    static constexpr int height = 19;
};

// A command to copy, shown whole (wrapped, never cut) with its control
// characters visible; Orvel never runs it.
class ReclaimCommandBox : public QWidget {
    Q_OBJECT
public:
    ReclaimCommandBox(const std::string& command, Workspace& workspace, QWidget* parent = nullptr);
    QLabel* commandLabel() const { return label_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QLabel* label_;
};

// The explanation under an open finding: what it is, what removing it does,
// how it rebuilds, what the scan observed, the command, and every path with
// its size and a button to show it in its folder. Its paths' sizes follow the
// page model.
class ReclaimRowDetail : public QWidget {
    Q_OBJECT
public:
    ReclaimRowDetail(ReclaimModel& model, const reclaim::ReclaimCandidate& c, Workspace& workspace,
                     QWidget* parent = nullptr);
    // The size texts beside the paths, in order.
    QStringList pathSizes() const;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void syncSizes();

    ReclaimModel& model_;
    reclaim::ReclaimCandidate c_;
    std::vector<std::pair<std::string, design::TextLabel*>> sizes_;
};

// The monospaced font of paths and commands.
QFont monoFont(double size);

// A finding's sentence as the page shows it: a command the detectors mark
// with backquotes (`cargo build`) reads in quotation marks (“cargo build”);
// a backquote without its pair stays as it is.
QString explanationText(const std::string& text);

// The risk label: "Safe", "Review" or "Careful" in its tone.
QWidget* makeRiskBadge(reclaim::ReclaimRisk risk, QWidget* parent);
QString riskName(reclaim::ReclaimRisk risk);
design::OrvelTone riskTone(reclaim::ReclaimRisk risk);
design::Symbol riskSymbol(reclaim::ReclaimRisk risk);

} // namespace orvel::app
