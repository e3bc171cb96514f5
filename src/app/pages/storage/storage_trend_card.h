#pragma once
// The "Storage trend" view: used space of the start-up volume per recorded
// day as a painted area chart, the change over the last week as a badge, a
// summary line and the trend sentence. It shows what it is given and keeps
// nothing else; the caller places it in a card.
#include <optional>
#include <string>
#include <vector>

#include <QWidget>

#include "app/services/storage_monitor_service.h"
#include "design/theme_environment.h"

class QVBoxLayout;

namespace orvel::design {
class TextLabel;
}

namespace orvel::app {

// The chart alone: area and line through the points, day labels below and
// byte labels on the leading side.
class StorageTrendChart : public design::ThemedWidget {
    Q_OBJECT
public:
    explicit StorageTrendChart(QWidget* parent = nullptr);
    void setPoints(const std::vector<StorageMonitorService::Point>& points, const std::string& sentence);
    // The marks the axes show, for tests: dates as month and day, sizes as bytes.
    QStringList dayLabels() const;
    QStringList byteLabels() const;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    std::vector<StorageMonitorService::Point> points_;
};

class StorageTrendView : public QWidget {
    Q_OBJECT
public:
    explicit StorageTrendView(QWidget* parent = nullptr);
    void setValues(const std::vector<StorageMonitorService::Point>& points, bool loaded, const std::string& sentence,
                   std::optional<int64_t> currentFree);

    // What shows, for tests.
    enum class Body { skeleton, waiting, chart };
    Body body() const { return body_; }
    QString subtitle() const;
    QString badgeText() const;
    QString sentenceText() const;

private:
    void rebuild();

    std::vector<StorageMonitorService::Point> points_;
    bool loaded_ = false;
    std::string sentence_;
    std::optional<int64_t> currentFree_;
    Body body_ = Body::skeleton;
    QVBoxLayout* column_;
    QString subtitle_;
    QString badge_;
    StorageTrendChart* chart_ = nullptr;
    design::TextLabel* sentenceLabel_ = nullptr;
};

// The view bound to a storage monitor: redrawn whenever it publishes.
StorageTrendView* makeStorageTrendView(StorageMonitorService& service, std::optional<int64_t> currentFree,
                                       QWidget* parent = nullptr);

} // namespace orvel::app
