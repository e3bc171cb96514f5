#pragma once
// The column beside the table that describes the highlighted rows.
#include <optional>

#include <QImage>

#include "core/review_item.h"
#include "design/theme_environment.h"

class QVBoxLayout;

namespace orvel::app {

class ReviewStore;
class Workspace;

class ReviewInspector : public design::ThemedWidget {
    Q_OBJECT
public:
    ReviewInspector(ReviewStore& store, Workspace& workspace, QWidget* parent = nullptr);
    void refresh();
    // The item described in detail, if exactly one is.
    std::optional<std::string> detailPath() const { return detailPath_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void buildDetail(const core::ReviewItem& item);
    void loadExtras(const core::ReviewItem& item);

    ReviewStore& store_;
    Workspace& workspace_;
    QVBoxLayout* content_;
    QWidget* body_ = nullptr;
    std::optional<std::string> detailPath_;
    int generation_ = 0;
    // Loaded for the described item only.
    QImage thumbnail_;
    std::optional<std::chrono::system_clock::time_point> created_;
    std::string signature_;
};

} // namespace orvel::app
