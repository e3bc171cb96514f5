/*
 * Serves thumbnails from a least-recently-used cache and loads the absent ones on pool workers.
 * request() queues a job and starts a worker if fewer than the limit run; each worker loops until
 * the queue is empty, posting its pictures back to the service, where store() caches them and
 * loaded goes out. The cache is touched without a lock and so belongs to one thread, while the
 * queue is shared with the workers under its mutex.
 */
#include "app/pages/library/thumbnail_service.h"

#include <QPointer>

#include "app/services/background.h"
#include "design/plain_text.h"
#include "design/rgba_image.h"
#include "duplicates/image_tools.h"
#include "library/media_scanner.h"
#include "platform/imaging/image_pool.h"
#include "platform/paths.h"
#include "platform/task_pool.h"

namespace orvel::app {

ThumbnailService::ThumbnailService(Loader loader, int workers, QObject* parent)
    : QObject(parent), loader_(std::move(loader)), queue_(std::make_shared<Queue>()) {
    queue_->workers = workers > 0 ? workers : int(platform::WorkerPool::cores());
}

ThumbnailService::~ThumbnailService() {
    // Workers hold the queue by shared_ptr, so it outlives the service; one in the middle of a
    // load finishes it, then sees closed and stops.
    std::lock_guard guard(queue_->lock);
    queue_->closed = true;
    queue_->jobs.clear();
}

ThumbnailService& ThumbnailService::shared() {
    static auto* service = new ThumbnailService(&ThumbnailService::loadThroughHelpers);
    return *service;
}

QImage ThumbnailService::loadThroughHelpers(const std::string& path, int maxPixel) {
    auto& pool = platform::imaging::ImagePool::shared();
    const std::string extension = platform::lowerExtension(platform::lastComponent(path));
    const auto answer = library::MediaScanner::videoExtensions().contains(extension)
                            ? pool.videoFrame(path, uint32_t(maxPixel))
                        : duplicates::ImageTools::isRawPath(path) ? pool.rawPreview(path, uint32_t(maxPixel))
                                                                  : pool.decode(path, uint32_t(maxPixel));
    if (!answer.ok() || !answer.pixels) return {};
    const auto& pixels = *answer.pixels;
    return design::imageFromRgba(pixels.rgba, pixels.width, pixels.height);
}

QString ThumbnailService::key(int bucket, const std::string& path) {
    // The bucket comes first, so a path that itself contains a bar cannot clash with another key.
    return QString::number(bucket) + QLatin1Char('|') + design::qs(path);
}

const QImage* ThumbnailService::cached(int bucket, const std::string& path) {
    const auto found = entries_.find(key(bucket, path));
    if (found == entries_.end()) return nullptr;
    // Splicing moves the list node without invalidating the iterator kept in the entry. The
    // returned pointer holds until that entry is replaced or evicted.
    order_.splice(order_.begin(), order_, found->second.place);
    return &found->second.image;
}

const QImage* ThumbnailService::cachedAnyBucket(int bucket, const std::string& path) {
    if (const QImage* image = cached(bucket, path)) return image;
    for (const int other : {288, 192, 128})
        if (other != bucket)
            if (const QImage* image = cached(other, path)) return image;
    return nullptr;
}

void ThumbnailService::request(int bucket, const std::string& path) {
    const QString name = key(bucket, path);
    if (entries_.contains(name)) return;
    {
        std::lock_guard guard(queue_->lock);
        // A key that is waiting but has no job is already being loaded, so there is nothing to
        // move.
        if (queue_->waiting.contains(name)) {
            const auto queued =
                std::find_if(queue_->jobs.begin(), queue_->jobs.end(), [&](const Job& job) { return job.key == name; });
            if (queued != queue_->jobs.end()) {
                Job job = std::move(*queued);
                queue_->jobs.erase(queued);
                queue_->jobs.push_front(std::move(job));
            }
            return;
        }
        queue_->waiting.insert(name);
        queue_->jobs.push_front({name, path, bucket * 2});
        while (queue_->jobs.size() > kQueueLimit) {
            // A dropped key must leave waiting too, or later requests for it would be ignored.
            queue_->waiting.erase(queue_->jobs.back().key);
            queue_->jobs.pop_back();
        }
        if (queue_->running >= queue_->workers) return;
        // The worker is counted under the lock that added the job, so two requests cannot both
        // take the last place.
        ++queue_->running;
    }
    startWorker();
}

void ThumbnailService::startWorker() {
    QPointer<ThumbnailService> self(this);
    platform::WorkerPool::shared().start([queue = queue_, loader = loader_, self] {
        for (;;) {
            Job job;
            {
                std::lock_guard guard(queue->lock);
                if (queue->jobs.empty() || queue->closed) {
                    // Counting down under the same lock as the empty check means a job added
                    // afterwards finds a free place and starts a worker.
                    --queue->running;
                    return;
                }
                job = std::move(queue->jobs.front());
                queue->jobs.pop_front();
            }
            QImage image = loader(job.path, job.maxPixel);
            postTo(self, [queue, key = job.key, image = std::move(image)](ThumbnailService& service) mutable {
                {
                    std::lock_guard guard(queue->lock);
                    // The key stays in waiting until the result arrives here, so a request made
                    // during the load does not start a second one. A null picture clears it as
                    // well, which allows another try.
                    queue->waiting.erase(key);
                }
                if (image.isNull()) return;
                service.store(key, std::move(image));
                emit service.loaded(key);
            });
        }
    });
}

void ThumbnailService::store(const QString& name, QImage image) {
    if (auto found = entries_.find(name); found != entries_.end()) {
        bytes_ -= found->second.image.sizeInBytes();
        order_.erase(found->second.place);
        entries_.erase(found);
    }
    bytes_ += image.sizeInBytes();
    order_.push_front(name);
    entries_.emplace(name, Entry{std::move(image), order_.begin()});
    evict();
}

void ThumbnailService::setLimits(int64_t count, int64_t bytes) {
    countLimit_ = count;
    byteLimit_ = bytes;
    evict();
}

void ThumbnailService::evict() {
    // A 576 by 576 picture at four bytes a pixel takes 1,327,104 bytes, so about 301 of them reach
    // the default byte limit, long before the count does.
    while (!order_.empty() && (int64_t(order_.size()) > countLimit_ || bytes_ > byteLimit_)) {
        const auto found = entries_.find(order_.back());
        bytes_ -= found->second.image.sizeInBytes();
        entries_.erase(found);
        order_.pop_back();
    }
}

} // namespace orvel::app
