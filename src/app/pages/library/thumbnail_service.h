#pragma once
// Thumbnails of the library's files, made in the image helper processes and
// kept in one process-wide cache by size bucket and path. Requests queue with
// the newest first (the tiles the user looks at now); a load once started
// always finishes and fills the cache, even when its tile has gone. A file
// that yields no picture (a crash, a time-out, a format no helper reads) is
// not cached and the tile keeps its placeholder.
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>

#include <QImage>
#include <QObject>
#include <QString>

namespace orvel::app {

class ThumbnailService : public QObject {
    Q_OBJECT
public:
    // Makes the picture of a file, upright, its longer side at most maxPixel;
    // null when there is none. Runs on a worker.
    using Loader = std::function<QImage(const std::string& path, int maxPixel)>;

    static constexpr int64_t kCountLimit = 3000;
    // The count alone would allow about 3 GB of 576-pixel pictures.
    static constexpr int64_t kByteLimit = 400LL * 1000 * 1000;
    // Requests not yet started beyond this many are dropped, the oldest first;
    // a tile asks again when it is painted.
    static constexpr size_t kQueueLimit = 1000;

    explicit ThumbnailService(Loader loader, int workers = 0, QObject* parent = nullptr);
    ~ThumbnailService() override;

    // The service over the shared image helpers.
    static ThumbnailService& shared();
    // The helpers' picture for a path, chosen by its extension (photos, HEIC,
    // raw camera files' embedded previews, a video's first frame).
    static QImage loadThroughHelpers(const std::string& path, int maxPixel);

    // "192|/home/u/Pictures/2024/03/x.jpg"
    static QString key(int bucket, const std::string& path);

    // Main thread only.
    const QImage* cached(int bucket, const std::string& path);
    // Any bucket's picture of the path, the asked one first (a tile whose bucket
    // just changed keeps what it showed).
    const QImage* cachedAnyBucket(int bucket, const std::string& path);
    // Queues a load of the picture bounded to 2 × bucket pixels, unless it is
    // cached, queued or under way (a queued one moves to the front).
    void request(int bucket, const std::string& path);

    int64_t cachedCount() const { return int64_t(order_.size()); }
    int64_t cachedBytes() const { return bytes_; }
    void setLimits(int64_t count, int64_t bytes);
    // Puts a picture in the cache as a finished load would.
    void store(const QString& key, QImage image);

signals:
    // A load finished with a picture, now cached under the key.
    void loaded(const QString& key);

private:
    struct Job {
        QString key;
        std::string path;
        int maxPixel = 0;
    };
    struct Queue {
        std::mutex lock;
        std::deque<Job> jobs;
        std::set<QString> waiting; // queued or under way
        int running = 0;
        int workers = 1;
        bool closed = false;
    };
    void startWorker();
    void evict();

    Loader loader_;
    std::shared_ptr<Queue> queue_;
    std::list<QString> order_; // most recently used first
    struct Entry {
        QImage image;
        std::list<QString>::iterator place;
    };
    std::unordered_map<QString, Entry> entries_;
    int64_t bytes_ = 0;
    int64_t countLimit_ = kCountLimit;
    int64_t byteLimit_ = kByteLimit;
};

} // namespace orvel::app
