/*
 * Runs complete scans over small folders and checks the groups, skipped files, progress events and
 * how far each file was read. ScannerTest writes files under Root in a temporary home, and
 * services() gives the scanner replacement reading functions that note a path before they touch
 * it, so a test can tell which stages a file reached. Failures, fast hashes and fingerprints are
 * injected through the fixture's members, which have to be set before scan() is called. The notes
 * pile up from scan to scan, so a test that checks them after several scans clears them in
 * between. One test calls the standard content comparison directly instead.
 */
#include "duplicates/duplicate_scanner.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>

#include <sys/stat.h>

#include "support/temp_home.h"
#include "support_images/test_images.h"

namespace orvel::duplicates {
namespace {

namespace img = test::images;

// A picture whose look does not depend on its size, so a resized copy fingerprints alike.
img::Painter waves(int width, int height, double phase = 0) {
    // Pixels become fractions of the size: (240, 160) in a 480x320 picture and (120, 80) in a
    // 240x160 one both give u = v = 0.5 and the same colour. Another phase gives another picture.
    // The grey stays between 28 and 228, so the cast to a byte does not wrap.
    return [=](int x, int y) {
        const double u = double(x) / width, v = double(y) / height;
        const auto g = uint8_t(128 + 100 * std::sin(7 * u + phase) * std::cos(5 * v));
        return img::Rgba{g, uint8_t(255 - g), 90};
    };
}

class ScannerTest : public ::testing::Test {
protected:
    // Returns the path in the form the scanner reports, so it can serve as a key in the fixture's
    // sets and be compared with group members.
    std::string put(const std::string& relative, const std::string& bytes) {
        test::writeFile(home_.path(relative), bytes);
        return home_.path(relative);
    }

    // The file's bytes stand in for its digest, its first two bytes for its
    // head key, equal bytes for equal content; the fast hash is the real one
    // unless `fastKey_` replaces it; `failing` files cannot be read.
    ScanServices services(size_t width = 4) {
        ScanServices s;
        // The path is noted before the failure checks, so an attempt that fails still counts as a
        // read. The lock covers just the insert; workers read their files side by side.
        s.sha256Hex = [this](const std::string& path,
                             const platform::CancelFlag& cancel) -> std::optional<std::string> {
            {
                std::lock_guard lock(mutex_);
                hashed_.insert(path);
            }
            if (failing_.contains(path) || failingWhole_.contains(path) || cancel.isCancelled()) return std::nullopt;
            std::ifstream in(path, std::ios::binary);
            if (!in) return std::nullopt;
            return std::string(std::istreambuf_iterator<char>(in), {});
        };
        s.headKey = [this](const std::string& path, const platform::CancelFlag& cancel) -> std::optional<uint64_t> {
            {
                std::lock_guard lock(mutex_);
                headRead_.insert(path);
            }
            if (failing_.contains(path) || cancel.isCancelled()) return std::nullopt;
            std::ifstream in(path, std::ios::binary);
            char head[2] = {};
            // A one-byte file fails the read but has a count of 1, so it still gets a key with its
            // second byte as zero. An empty file gets none.
            if (!in.read(head, 2) && in.gcount() == 0) return std::nullopt;
            // The first byte goes on top: "PP" gives 0x5050.
            return uint64_t(uint8_t(head[0])) << 8 | uint8_t(head[1]);
        };
        s.fastKey = [this](const std::string& path, const platform::CancelFlag& cancel) -> std::optional<uint64_t> {
            {
                std::lock_guard lock(mutex_);
                fastRead_.insert(path);
            }
            if (failing_.contains(path) || cancel.isCancelled()) return std::nullopt;
            return fastKey_ ? fastKey_(path) : ScanServices::standard().fastKey(path, cancel);
        };
        // Gives each path the index of the first path with the same bytes, or nothing if it could
        // not be read. Contents X, Y, X give 0, 1, 0.
        s.contentSets = [this](const std::vector<std::string>& paths, const platform::CancelFlag& cancel) {
            std::vector<std::optional<size_t>> sets(paths.size());
            std::vector<std::string> contents(paths.size());
            for (size_t i = 0; i < paths.size(); ++i) {
                {
                    std::lock_guard lock(mutex_);
                    compared_.insert(paths[i]);
                }
                if (failing_.contains(paths[i]) || failingWhole_.contains(paths[i]) || cancel.isCancelled()) continue;
                std::ifstream in(paths[i], std::ios::binary);
                contents[i].assign(std::istreambuf_iterator<char>(in), {});
                sets[i] = i;
                // An unread file has an empty string in contents; testing sets[e] first keeps it
                // from matching a file that really is empty. Stopping at the first match is
                // enough, as sets[e] already holds the lowest index.
                for (size_t e = 0; e < i; ++e)
                    if (sets[e] && contents[e] == contents[i]) {
                        sets[i] = sets[e];
                        break;
                    }
            }
            return sets;
        };
        s.metadata = [](const std::string& path) { return ImageTools::metadata(path); };
        // A path listed in prints_ is never decoded, so a text file named .jpg can pose as a
        // picture. The map is read without a lock and must not change during a scan.
        s.fingerprint = [this](const std::string& path) -> std::optional<ImageTools::Fingerprint> {
            if (auto found = prints_.find(path); found != prints_.end()) return found->second;
            return ImageTools::dHash(path);
        };
        s.width = width;
        return s;
    }

    // Progress may arrive from several workers at once, so the mutex guards the event list. Their
    // order within a phase is then not fixed. The mutex can be local because scanSync returns the
    // finished report.
    ScanReport scan(bool similar = true, int64_t threshold = 6, std::vector<ScanProgress>* events = nullptr,
                    platform::CancelFlag cancel = {}, size_t width = 4) {
        std::mutex lock;
        return DuplicateScanner::scanSync(
            ScanOptions({home_.path("Root")}, threshold, similar, 1, {}), cancel,
            [&](const ScanProgress& p) {
                std::lock_guard guard(lock);
                if (events) events->push_back(p);
            },
            services(width));
    }

    // Sorts the paths inside a group but leaves the groups in report order, so tests can check
    // group order without depending on file order.
    static std::vector<std::vector<std::string>> membersOf(const std::vector<DuplicateGroup>& groups) {
        std::vector<std::vector<std::string>> out;
        for (const auto& g : groups) {
            std::vector<std::string> paths;
            for (const auto& f : g.files) paths.push_back(f.path);
            std::sort(paths.begin(), paths.end());
            out.push_back(paths);
        }
        return out;
    }

    test::TempHome home_;
    std::mutex mutex_;
    // These four sets record attempts at each reading stage and are not emptied by a new scan.
    std::set<std::string> hashed_;
    std::set<std::string> headRead_;
    std::set<std::string> compared_;
    std::set<std::string> fastRead_;
    // Empty means the standard fast hash is used.
    std::function<std::optional<uint64_t>(const std::string&)> fastKey_;
    // Covers the head key, fast hash, digest and content comparison; metadata and fingerprints do
    // not look at it.
    std::set<std::string> failing_;
    std::set<std::string> failingWhole_; // the first bytes read, the whole file does not
    std::map<std::string, ImageTools::Fingerprint> prints_;
};

TEST_F(ScannerTest, IdenticalFilesBySizeThenFirstBytesThenContent) {
    // A few files of one size are compared side by side.
    const auto a = put("Root/a.txt", "0123456789");
    const auto b = put("Root/sub/b.txt", "0123456789");
    const auto c = put("Root/c.txt", "abcdefghij");
    const auto d = put("Root/d.txt", "012345678X");
    // 11 bytes, against 10 for the four files above and 12 for those below, so no other file
    // shares its size.
    const auto lone = put("Root/lone.txt", "unique size");
    // Many of one size are keyed by their first bytes; those whose keys meet
    // are compared when few, hashed when many.
    std::vector<std::string> pair, many, apart;
    // Their keys come from "0X", "1X" and "2X", which no other file of 12 bytes has, so they drop
    // out after the head read.
    for (int i = 0; i < 3; ++i) apart.push_back(put("Root/m/apart" + std::to_string(i), std::to_string(i) + "X-many-size"));
    for (int i = 0; i < 2; ++i) pair.push_back(put("Root/m/pair" + std::to_string(i), "PP-many-size"));
    const auto pairOdd = put("Root/m/pairodd", "PP-many-SIZE");
    // Nine files with the key of "MM" are enough to be hashed, while the three starting with "PP"
    // are compared side by side.
    for (int i = 0; i < 9; ++i) many.push_back(put("Root/m/many" + std::to_string(i), "MM-many-size"));
    const auto report = scan(false);
    // Groups that free more space come first: 8 x 12 = 96 bytes, then 12, then 10.
    EXPECT_EQ(membersOf(report.exactGroups),
              (std::vector<std::vector<std::string>>{many, {pair[0], pair[1]}, {a, b}}));
    EXPECT_TRUE(report.similarGroups.empty());
    EXPECT_EQ(report.filesScanned, 5 + 15);
    EXPECT_EQ(compared_, (std::set<std::string>{a, b, c, d, pair[0], pair[1], pairOdd}));
    std::set<std::string> keyed(many.begin(), many.end());
    keyed.insert(apart.begin(), apart.end());
    keyed.insert({pair[0], pair[1], pairOdd});
    EXPECT_EQ(headRead_, keyed) << "a size with few files is compared without keys";
    EXPECT_EQ(hashed_, std::set<std::string>(many.begin(), many.end()))
        << "first bytes no other file of its size has: never read further";
    EXPECT_TRUE(fastRead_.empty()) << "a file no longer than its first bytes needs no fast hash";
    EXPECT_FALSE(compared_.contains(lone) || headRead_.contains(lone)) << "a size no other file has is never read";
}

// Many files of one size and the same first bytes: the fast hash of the whole
// content rules most out, a few of one fast hash are compared side by side,
// many are hashed with SHA-256, and whatever the fast hash says, the groups
// are those of the content. A fast hash that meets for every file stands for
// collisions: SHA-256 still tells the files apart.
TEST_F(ScannerTest, TheFastHashRulesFilesOutAndTheContentDecides) {
    // One size, the same first 4 KiB, tails that differ in their last byte.
    const std::string head(4096, 'h');
    std::vector<std::string> distinct, trio, ten;
    for (int i = 0; i < 5; ++i) distinct.push_back(put("Root/v/t" + std::to_string(i), head + "tail-" + char('a' + i)));
    for (int i = 0; i < 3; ++i) trio.push_back(put("Root/v/c" + std::to_string(i), head + "tail-X"));
    for (int i = 0; i < 10; ++i) ten.push_back(put("Root/v/d" + std::to_string(i), head + "tail-Y"));
    const auto lost = put("Root/v/lost", head + "tail-Z"); // its fast hash cannot be read
    std::set<std::string> readable(distinct.begin(), distinct.end());
    readable.insert(trio.begin(), trio.end());
    readable.insert(ten.begin(), ten.end());
    std::set<std::string> sameHead = readable;
    sameHead.insert(lost);

    // hashed and compared are the files expected to reach SHA-256 and the side-by-side comparison
    // under this fast hash.
    struct Case {
        const char* name;
        std::function<uint64_t(const std::string&)> fast;
        std::set<std::string> hashed, compared;
    };
    const auto real = [](const std::string& path) { return *ScanServices::standard().fastKey(path, {}); };
    // With the real hash the five distinct files drop out, the ten are hashed and the trio is
    // compared. When everything collides, all 18 readable files share one key, which is too many
    // to compare, so all are hashed.
    for (const auto& c : {Case{"real", real, {ten.begin(), ten.end()}, {trio.begin(), trio.end()}},
                          Case{"every file collides", [](const std::string&) { return uint64_t(7); }, readable, {}}}) {
        SCOPED_TRACE(c.name);
        // A missing key has to make the file skipped as unreadable, not a candidate for a group.
        fastKey_ = [&](const std::string& path) -> std::optional<uint64_t> {
            if (path == lost) return std::nullopt;
            return c.fast(path);
        };
        // Without this the second round would also see the files noted in the first.
        hashed_.clear(), compared_.clear(), fastRead_.clear();
        const auto report = scan(false);
        EXPECT_EQ(membersOf(report.exactGroups), (std::vector<std::vector<std::string>>{ten, trio}));
        EXPECT_EQ(report.skipped, (std::vector<SkippedEntry>{{lost, "unreadable"}}));
        // The lost file is in here too, since its path is noted before its key fails.
        EXPECT_EQ(fastRead_, sameHead);
        EXPECT_EQ(hashed_, c.hashed);
        EXPECT_EQ(compared_, c.compared);
    }
}

TEST_F(ScannerTest, ContentSetsReadSideBySide) {
    // Sizes around the first 4 KiB and the 128 KiB turns that follow it.
    using Sets = std::vector<std::optional<size_t>>;
    ::mkfifo(home_.path("fifo").c_str(), 0600);
    // 4096 + 131072 ends exactly on a turn; 300,000 takes two full turns and a rest of 33,760
    // bytes.
    for (const size_t size : {size_t(2), size_t(4096), size_t(4096 + 131072), size_t(300'000)}) {
        SCOPED_TRACE(size);
        std::string bytes(size, '\0');
        // The pattern repeats every 251 bytes, which does not divide the block sizes, so bytes
        // taken from the wrong block would not match by chance.
        for (size_t i = 0; i < size; ++i) bytes[i] = char(i * 7 % 251);
        std::string lastDiffers = bytes, firstDiffers = bytes;
        // One flipped bit at either end keeps the size equal. A difference in the last byte is
        // found only by reading to the end.
        lastDiffers.back() ^= 1;
        firstDiffers.front() ^= 1;
        const auto standard = ScanServices::standard().contentSets;
        const auto a = put("a", bytes), b = put("b", bytes), c = put("c", bytes);
        const auto last = put("last", lastDiffers), first = put("first", firstDiffers);
        // The numbers are positions in the argument list: b and c point back to a at 0, the two
        // odd ones to themselves.
        EXPECT_EQ(standard({a, last, b, first, c}, {}), (Sets{0, 1, 0, 3, 0}));
        // A path that cannot be read keeps its empty slot, so a stays at position 1 and b points
        // there.
        EXPECT_EQ(standard({home_.path("missing"), a, home_.path("fifo"), b}, {}), (Sets{std::nullopt, 1, std::nullopt, 1}));
        EXPECT_EQ(standard({last, a}, {}), (Sets{0, 1}));
        // Cancelled before the start, even identical files must come back as unknown, not as
        // equal.
        auto cancel = platform::CancelFlag::make();
        cancel.cancel();
        EXPECT_EQ(standard({a, b}, cancel), (Sets{std::nullopt, std::nullopt}));
    }
}

TEST_F(ScannerTest, FilesThatCannotBeReadAreUnreadableNeverIdentical) {
    // Files failing alike must not make a group of "identical copies", whether
    // the first bytes fail or a later read does.
    const auto a = put("Root/a.bin", "0123456789");
    const auto b = put("Root/b.bin", "9876543210");
    // Has the same bytes as a and d, but is the only one of the three that reads, so no group may
    // form around it.
    put("Root/c.bin", "0123456789");
    const auto d = put("Root/d.bin", "0123456789");
    failing_ = {a, b};
    failingWhole_ = {d};
    const auto report = scan(false);
    EXPECT_TRUE(report.exactGroups.empty());
    EXPECT_EQ(report.skipped,
              (std::vector<SkippedEntry>{{a, "unreadable"}, {b, "unreadable"}, {d, "unreadable"}}));
}

TEST_F(ScannerTest, SkipsComeInPathOrderWhereTheWalkOrderDiffers) {
    // The walk finishes "Photos" before it enters "Photos 2019"; as paths, " " sorts before "/".
    const auto inner = put("Root/Photos/a.bin", "0123456789");
    const auto beside = put("Root/Photos 2019/a.bin", "0123456789");
    // Both files have the same size; a file alone in its size would not be read and could not
    // fail.
    failing_ = {inner, beside};
    EXPECT_EQ(scan(false).skipped, (std::vector<SkippedEntry>{{beside, "unreadable"}, {inner, "unreadable"}}));
}

TEST_F(ScannerTest, ExactKeepersJoinTheSimilarPassAndOtherCopiesDoNot) {
    const std::string photo = img::jpeg(480, 320, waves(480, 320), 92);
    const auto c1 = put("Root/copy1.jpg", photo);
    const auto c2 = put("Root/copy2.jpg", photo);
    const auto c3 = put("Root/copy3.jpg", photo);
    // The same waves at half the size: different bytes, so not an exact copy, but a fingerprint
    // close to the others.
    const auto resized = put("Root/small.jpg", img::jpeg(240, 160, waves(240, 160), 80));
    // The shifted phase makes a different picture of the same size, which must stay out of the
    // similar group.
    put("Root/other.jpg", img::jpeg(480, 320, waves(480, 320, 2.5), 92));
    put("Root/white.png", img::png(64, 64, img::flat(255)));
    // Neither of these holds a picture, yet both are tried as one because of their extension and
    // end up in the skipped list.
    const auto letter = put("Root/letter.jpg", "not a picture");
    const auto raw = put("Root/shot.dng", "raw bytes");

    const auto report = scan(true, 6);
    ASSERT_EQ(report.exactGroups.size(), 1u);
    EXPECT_EQ(membersOf(report.exactGroups)[0], (std::vector<std::string>{c1, c2, c3}));
    EXPECT_EQ(report.exactGroups[0].files[0].pixelWidth, 480);
    // Which of the three copies is suggested is not assumed; the test only needs that same one,
    // and not the other two, in the similar group.
    const auto keeper = report.exactGroups[0].suggestedKeeper();
    ASSERT_EQ(report.similarGroups.size(), 1u);
    EXPECT_EQ(membersOf(report.similarGroups)[0], (std::vector<std::string>{keeper, resized}));
    EXPECT_TRUE(report.similarGroups[0].maxDistance.has_value());
    EXPECT_EQ(report.skipped,
              (std::vector<SkippedEntry>{{letter, "image could not be decoded"}, {raw, "image could not be decoded"}}))
        << "the white picture is flat: left out without a word";
}

TEST_F(ScannerTest, SimilarGroupsFollowChainsWithinTheThreshold) {
    const auto a = put("Root/a.jpg", "a");
    const auto b = put("Root/b.jpg", "b");
    const auto c = put("Root/c.jpg", "c");
    const auto far = put("Root/far.jpg", "far");
    // a to b and b to c differ in 4 bits, a to c in 8. At threshold 6 a and c meet only through b.
    // The last print has 44 bits set, at least 44 away from the rest.
    prints_ = {{a, {0x0, false}}, {b, {0xF, false}}, {c, {0xFF, false}}, {far, {~uint64_t(0) << 20, false}}};
    auto report = scan(true, 6);
    ASSERT_EQ(report.similarGroups.size(), 1u);
    EXPECT_EQ(membersOf(report.similarGroups)[0], (std::vector<std::string>{a, b, c}));
    // The widest distance between two members, which can exceed the threshold when a chain joins
    // them.
    EXPECT_EQ(report.similarGroups[0].maxDistance, 8);
    EXPECT_EQ(report.hammingThreshold, 6);

    // Two 64-bit prints differ in at most 64 bits, so this threshold joins all four files.
    EXPECT_EQ(scan(true, 64).similarGroups.size(), 1u);
    EXPECT_EQ(scan(true, 64).similarGroups[0].files.size(), 4u);
    // At threshold 0 only equal prints join, which leaves c, 8 bits away, on its own.
    prints_[b] = prints_[a];
    EXPECT_EQ(membersOf(scan(true, 0).similarGroups), (std::vector<std::vector<std::string>>{{a, b}}));
}

TEST_F(ScannerTest, PicturesAlikeOnlyFromLeftToRightAreNotSimilar) {
    // Every row of these falls from left to right, so their row hashes are
    // equal; from top to bottom they differ. Only the smaller copy is similar.
    const auto grey = [](int v) { return img::Rgba{uint8_t(v), uint8_t(v), uint8_t(v)}; };
    const auto ramp = put("Root/ramp.png", img::png(90, 80, img::horizontalGradient(90)));
    const auto copy = put("Root/ramp-small.png", img::png(60, 54, img::horizontalGradient(60)));
    // Falls by 150 across and by 100 down, from 250 to 0, so the grey stays within a byte.
    put("Root/diagonal.png", img::png(90, 80, [&](int x, int y) { return grey(250 - 150 * x / 89 - 100 * y / 79); }));
    // Each row falls by 140 from left to right, while every other band of 20 rows is 100 brighter;
    // values stay between 10 and 250.
    put("Root/bands.png", img::png(90, 80, [&](int x, int y) { return grey(150 - 140 * x / 89 + (y / 20 % 2) * 100); }));
    EXPECT_EQ(membersOf(scan(true, 6).similarGroups), (std::vector<std::vector<std::string>>{{copy, ramp}}));
}

TEST_F(ScannerTest, GroupsComeInTheirOrder) {
    // Equal space freed: ascending ids. More files first among similar groups.
    const auto x1 = put("Root/x1", "xxxx"), x2 = put("Root/x2", "xxxx");
    const auto y1 = put("Root/y1", "yyyy"), y2 = put("Root/y2", "yyyy");
    const auto big1 = put("Root/z1", "zzzzzzzz"), big2 = put("Root/z2", "zzzzzzzz");
    const auto report = scan(false);
    ASSERT_EQ(report.exactGroups.size(), 3u);
    EXPECT_EQ(membersOf(report.exactGroups)[0], (std::vector<std::string>{big1, big2}));
    // Which of the two tied pairs gets the lower id is not known beforehand, so only the order of
    // the ids is checked.
    EXPECT_LT(report.exactGroups[1].id, report.exactGroups[2].id);
}

TEST_F(ScannerTest, ProgressOfAnEmptyFolderAndOfEveryPhase) {
    std::filesystem::create_directories(home_.path("Root"));
    std::vector<ScanProgress> events;
    scan(true, 6, &events);
    // With nothing to compare there is no comparing event, but the other phases still announce
    // themselves.
    EXPECT_EQ(events, (std::vector<ScanProgress>{{ScanPhase::listing, 0, 0, ""},
                                                 {ScanPhase::listing, 0, 0, ""},
                                                 {ScanPhase::hashing, 0, 0, ""},
                                                 {ScanPhase::fingerprinting, 0, 0, ""},
                                                 {ScanPhase::done, 1, 1, ""}}));
    // scan() adds to the list it is given, so it is emptied before each run.
    events.clear();
    scan(false, 6, &events);
    // With the similar pass off, the last event is from hashing; no done event follows.
    EXPECT_EQ(events.back(), (ScanProgress{ScanPhase::hashing, 0, 0, ""}));

    // 130 fingerprints: rows 0, 64 and 128 are reported.
    for (int i = 0; i < 130; ++i) {
        const auto path = put("Root/p" + std::to_string(i) + ".jpg", std::to_string(i));
        prints_[path] = {uint64_t(i) * 0x0101010101010101ULL + (uint64_t(i) << 56), false};
    }
    events.clear();
    scan(true, 0, &events);
    std::vector<int64_t> rows;
    for (const auto& e : events)
        if (e.phase == ScanPhase::comparing) {
            rows.push_back(e.done);
            EXPECT_EQ(e.total, 130);
        }
    // Workers may report their rows in a different order from run to run.
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ(rows, (std::vector<int64_t>{0, 64, 128}));
    int fingerprintEvents = 0;
    for (const auto& e : events) {
        // An event without a current path only opens the phase; those with one are counted, one
        // per picture.
        if (e.phase == ScanPhase::fingerprinting && !e.current.empty()) {
            ++fingerprintEvents;
            EXPECT_EQ(e.total, 130);
        }
    }
    EXPECT_EQ(fingerprintEvents, 130);
    EXPECT_EQ(events.back(), (ScanProgress{ScanPhase::done, 1, 1, ""}));
}

TEST_F(ScannerTest, CancellingKeepsWhatEachPhaseAllows) {
    for (int i = 0; i < 3; ++i) put("Root/d" + std::to_string(i), "same");
    put("Root/e1", "else"), put("Root/e2", "else");
    const auto a = put("Root/a.jpg", "a"), b = put("Root/b.jpg", "b");
    // Equal prints would make a similar group in a full scan, so its absence below comes from the
    // cancelling.
    prints_ = {{a, {1, false}}, {b, {1, false}}};
    struct Case {
        ScanPhase phase;
        bool exactKept;
    };
    // Exact groups are complete only once hashing has ended, so cancelling in the first two phases
    // yields none and cancelling later keeps them.
    for (const auto& c : {Case{ScanPhase::listing, false}, Case{ScanPhase::hashing, false},
                          Case{ScanPhase::fingerprinting, true}, Case{ScanPhase::comparing, true}}) {
        auto cancel = platform::CancelFlag::make();
        // Calls scanSync directly because the progress callback itself has to cancel, at the first
        // event of the chosen phase.
        const auto report = DuplicateScanner::scanSync(
            ScanOptions({home_.path("Root")}, 6, true, 1, {}), cancel,
            [&](const ScanProgress& p) {
                if (p.phase == c.phase) cancel.cancel();
            },
            services());
        SCOPED_TRACE(platform::rawValue(c.phase));
        EXPECT_TRUE(report.cancelled);
        EXPECT_EQ(!report.exactGroups.empty(), c.exactKept);
        EXPECT_TRUE(report.similarGroups.empty());
        EXPECT_EQ(report.hammingThreshold, 6);
    }
}

TEST_F(ScannerTest, EveryCoreGivesWhatOneThreadGives) {
    // 17 texts over 60 files give each text three or four copies. Files 7, 24, 41 and 58 share
    // one, so the failure of 7 below still leaves a group of three.
    for (int i = 0; i < 60; ++i) {
        const std::string text = "content " + std::to_string(i % 17);
        put("Root/f/" + std::to_string(i) + ".txt", text);
    }
    // Files 0 and 3 show the same waves saved at quality 80 and 83, so they differ in bytes and
    // can only meet in the similar pass.
    for (int i = 0; i < 6; ++i)
        put("Root/p/" + std::to_string(i) + ".jpg", img::jpeg(120, 80, waves(120, 80, 2.0 * (i % 3)), 80 + i));
    // Adds a skip from decoding to the one from reading, so the comparison of skips covers both
    // kinds.
    put("Root/p/bad.jpg", "no picture");
    failing_ = {home_.path("Root/f/7.txt")};
    // The last argument is the width handed to the services: first 1, then 8.
    const auto one = scan(true, 6, nullptr, {}, 1);
    const auto many = scan(true, 6, nullptr, {}, 8);
    // Two empty reports would also be equal, so the groups are first checked to exist.
    EXPECT_FALSE(one.exactGroups.empty());
    EXPECT_FALSE(one.similarGroups.empty());
    EXPECT_EQ(one.exactGroups, many.exactGroups);
    EXPECT_EQ(one.similarGroups, many.similarGroups);
    EXPECT_EQ(one.skipped, many.skipped);
    EXPECT_EQ(one.filesScanned, many.filesScanned);
}

} // namespace
} // namespace orvel::duplicates
