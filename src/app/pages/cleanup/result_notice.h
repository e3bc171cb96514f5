#pragma once
// The banner of a finished clean-up (real or dry run): its sentence, what was
// skipped, the byte figures and, on demand, every path it handled.
#include <QWidget>

#include <functional>

#include "app/pages/cleanup/cleanup_model.h"

class QPlainTextEdit;
class QToolButton;

namespace orvel::design {
class Notice;
class StatTile;
} // namespace orvel::design

namespace orvel::app {

class ResultNotice : public QWidget {
    Q_OBJECT
public:
    ResultNotice(CacheCleanupOutcome result, std::function<void()> dismiss, QWidget* parent = nullptr);

    const CacheCleanupOutcome& result() const { return result_; }
    design::Notice* notice() const { return notice_; }
    const std::vector<design::Notice*>& skipped() const { return skipped_; }
    const std::vector<design::StatTile*>& tiles() const { return tiles_; }
    QToolButton* pathsToggle() const { return toggle_; }
    QPlainTextEdit* pathsText() const { return paths_; }
    bool showPaths() const;
    void setShowPaths(bool shown);

    // The first tile's label: "Would move", "Erased" or "Moved to Trash".
    static QString firstLabel(const cleanup::CleanupReceipt& receipt);

private:
    CacheCleanupOutcome result_;
    design::Notice* notice_;
    std::vector<design::Notice*> skipped_;
    std::vector<design::StatTile*> tiles_;
    QToolButton* toggle_ = nullptr;
    QPlainTextEdit* paths_ = nullptr;
};

} // namespace orvel::app
