#pragma once
// Long-lived image helpers: untrusted pictures are read and decoded in child
// processes, never in Orvel's own. Each helper answers one request at a time
// over a socket; the pool starts up to one per core when work arrives, hands
// a request to a free one, and waits for its answer up to a deadline. A
// helper that crashes, breaks the framing or misses the deadline is ended and
// replaced, and the file it was on is remembered as unreadable (by device,
// inode, size and modification time, so a changed file is tried again).
//
// Any thread may call run(); it blocks until a helper is free and has answered.
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "platform/cancel_flag.h"
#include "platform/imaging/image_request.h"

namespace orvel::platform::imaging {

struct PoolOptions {
    // The helper's argument vector; argv[0] is used as given (no PATH search).
    // The socket arrives as descriptor 3.
    std::vector<std::string> command;
    size_t helpers = 0; // 0: one per core
    std::chrono::milliseconds deadline{20000};
    // The deadline of the text requests (a long PDF, a large scan).
    std::chrono::milliseconds textDeadline{60000};
    // How long a new helper may take to start.
    std::chrono::milliseconds startLimit{60000};
};

class ImagePool {
public:
    explicit ImagePool(PoolOptions options);
    ~ImagePool(); // ends every helper
    ImagePool(const ImagePool&) = delete;
    ImagePool& operator=(const ImagePool&) = delete;

    // A cancel while the helper works ends that helper (the next request
    // starts another) and answers cancelled.
    ImageAnswer run(const ImageRequest& request, CancelFlag cancel = {});
    ImageAnswer metadata(const std::string& path);
    // maxPixel is clamped to 1…kMaxDecodePixel.
    ImageAnswer decode(const std::string& path, uint32_t maxPixel);
    // The same bound for a raw file's embedded preview and a video's first frame.
    ImageAnswer rawPreview(const std::string& path, uint32_t maxPixel);
    ImageAnswer videoFrame(const std::string& path, uint32_t maxPixel);
    ImageAnswer appIcon(const std::string& path, uint32_t maxPixel);
    // maxBytes is clamped to 1…kMaxTextBytes.
    ImageAnswer pdfText(const std::string& path, uint32_t maxPages, uint32_t maxBytes, CancelFlag cancel = {});
    ImageAnswer recognizeText(const std::string& path, uint32_t maxBytes, CancelFlag cancel = {});

    // This process's pool: this very executable started with the decode
    // sub-command, one helper per core. main() must dispatch that sub-command
    // (runImageHelperIfAsked) before anything else.
    static ImagePool& shared();
    static std::vector<std::string> selfCommand();

    // Helpers running now (for tests).
    size_t liveHelpers() const;

private:
    struct Helper;
    using FileIdentity = std::tuple<uint64_t, uint64_t, int64_t, int64_t, int64_t>;

    std::unique_ptr<Helper> acquire();
    void release(std::unique_ptr<Helper> helper);
    void retire(std::unique_ptr<Helper> helper);
    std::unique_ptr<Helper> spawn();

    PoolOptions options_;
    mutable std::mutex mutex_;
    std::condition_variable freed_;
    std::vector<std::unique_ptr<Helper>> idle_;
    size_t live_ = 0;
    std::set<FileIdentity> failed_;
};

} // namespace orvel::platform::imaging
