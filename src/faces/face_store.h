#pragma once
// The one owner of "orvel-faces.json". Every change is a read-modify-write of
// the whole database under the store's lock, then a crash-safe replacement of
// the file. Files of another version or that cannot be read are refused and
// left exactly as they are; the first overwrite keeps one backup beside it.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "faces/face_records.h"
#include "platform/app_paths.h"

namespace orvel::faces {

class FaceStoreError : public orvel::Error {
public:
    enum class Kind { unreadable, unsupportedVersion, readOnly };

    static FaceStoreError unreadable(const std::string& detail);
    static FaceStoreError unsupportedVersion(int64_t version);
    static FaceStoreError readOnly();

    Kind kind() const { return kind_; }
    // The underlying error's description (unreadable) or the file's version (unsupportedVersion).
    const std::string& detail() const { return detail_; }
    int64_t version() const { return version_; }
    bool operator==(const FaceStoreError& other) const {
        return kind_ == other.kind_ && detail_ == other.detail_ && version_ == other.version_;
    }

private:
    FaceStoreError(Kind kind, std::string sentence, std::string detail, int64_t version);
    Kind kind_;
    std::string detail_;
    int64_t version_ = 0;
};

class FaceStore {
public:
    static constexpr std::string_view fileName = "orvel-faces.json";
    static constexpr std::string_view backupExtension = "pre-native.bak";

    // ORVEL_FACES_FILE (a leading tilde expanded) when set and not empty,
    // else "orvel-faces.json" in the support folder.
    static std::string resolvePath(const platform::AppPaths::Environment& environment);

    explicit FaceStore(std::string path, bool readOnly = false);
    FaceStore(const FaceStore&) = delete;
    FaceStore& operator=(const FaceStore&) = delete;

    // The store of this file in this process: two stores over one file would
    // each keep their own copy and one's writes would undo the other's. The
    // path is compared with its existing folders' links resolved. Always writable.
    static std::shared_ptr<FaceStore> shared(const std::string& path);

    const std::string& path() const { return path_; }
    bool readOnly() const { return readOnly_; }

    // The cached database, or the file's. Throws FaceStoreError.
    FaceDatabase load();

    // Runs change(db) on a copy of the database and writes the copy; the
    // cache takes it only once written. Throws FaceStoreError, the change's own
    // error, or the write's (platform::StoreWriteError, platform::JsonEncodeError).
    // The change must not call this store again: that throws std::logic_error.
    template <class Change>
    auto mutate(Change&& change) -> std::invoke_result_t<Change&, FaceDatabase&> {
        using Result = std::invoke_result_t<Change&, FaceDatabase&>;
        if constexpr (std::is_void_v<Result>) {
            mutateWith([&](FaceDatabase& db) { change(db); });
        } else {
            std::optional<Result> result;
            mutateWith([&](FaceDatabase& db) { result.emplace(change(db)); });
            return std::move(*result);
        }
    }

    // Reads and checks the database at a path; no cache. A missing file is
    // FaceDatabase::empty(). Throws FaceStoreError.
    static FaceDatabase read(const std::string& path);

    // The first 20 hex digits of the SHA-1 of the path's bytes, exactly as given.
    static std::string fileKey(std::string_view path);

private:
    void mutateWith(const std::function<void(FaceDatabase&)>& change);
    void write(const FaceDatabase& db);

    const std::string path_;
    const bool readOnly_;
    std::mutex mutex_;
    std::optional<FaceDatabase> cache_;
};

} // namespace orvel::faces
