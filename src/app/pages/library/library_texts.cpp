/*
 * Builds the Library page's wording from counts, progress values and finished results, and holds
 * the small display rules that go with it. Counts pass through shared helpers for digit grouping
 * and plurals before they are joined into sentences. The functions keep no state between calls,
 * except for the month names, which are stored on first use. The scan button, copy and folding
 * rules take plain values, so the caller has to ask again whenever one of them changes.
 */
#include "app/pages/library/library_texts.h"

#include <algorithm>
#include <array>

#include "design/orvel_text.h"
#include "design/plain_text.h"
#include "platform/calendar.h"
#include "platform/formatters.h"
#include "platform/paths.h"

namespace orvel::app::LibraryTexts {

using design::qs;
using design::OrvelText::bytes;
using design::OrvelText::count;

namespace {

QString grouped(int64_t value) {
    return qs(platform::groupedInteger(value));
}

QString folderName(const std::string& path) {
    return qs(platform::lastComponent(path));
}

} // namespace

QString subtitle(const std::optional<std::string>& output, bool loaded, int64_t photos, int64_t videos) {
    if (!output) return QStringLiteral("Your photos and videos, filed by year and month.");
    const QString name = folderName(*output);
    // Tested before the counts, so zeros that only mean the folder has not been read yet don't
    // show as an empty library.
    if (!loaded) return QStringLiteral("Reading ") + name + QStringLiteral("\u2026");
    if (photos + videos == 0) return QStringLiteral("Nothing in ") + name + QStringLiteral(" yet.");
    return qs(count(photos, "photo")) + QStringLiteral(", ") + qs(count(videos, "video")) + QStringLiteral(" in ") +
           name + QStringLiteral(". Originals are never changed.");
}

// With no progress yet the line reads as zero found. The plural is passed in because both nouns
// change, not just the last.
QString scanningLine(const std::optional<library::ScanProgress>& progress) {
    const int64_t found = progress ? progress->foundMedia : 0;
    return QStringLiteral("Scanning\u2026 ") + qs(count(found, "photo or video", std::string("photos and videos"))) +
           QStringLiteral(" found");
}

QString hashingLine(int done, int total) {
    return QStringLiteral("Checking contents\u2026 ") + grouped(done) + QStringLiteral(" of ") + grouped(total);
}

QString backupLine(const library::BackupProgress& p) {
    return grouped(p.completed) + QStringLiteral(" of ") + grouped(p.total) + QStringLiteral(" \u00B7 ") +
           grouped(p.copied) + QStringLiteral(" copied \u00B7 ") + grouped(p.skipped) +
           QStringLiteral(" already there \u00B7 ") + grouped(p.failed) + QStringLiteral(" failed \u00B7 ") +
           qs(p.currentFile);
}

QString previewLine(int64_t toCopy, const library::MergePreview& preview) {
    if (toCopy == 0) return QStringLiteral("Everything found is already in this library.");
    return qs(count(toCopy, "file")) + QStringLiteral(" to copy into ") +
           qs(count(int64_t(preview.folders.size()), "year/month folder")) + QStringLiteral(": ") +
           grouped(preview.existingFolderCount()) + QStringLiteral(" existing, ") + grouped(preview.newFolderCount()) +
           QStringLiteral(" new.");
}

QString skipLabel(int64_t alreadyBackedUp) {
    return QStringLiteral("Skip ") + qs(count(alreadyBackedUp, "file")) + QStringLiteral(" already in this library");
}

Outcome resultSummary(const library::BackupResult& r) {
    Outcome out;
    // The error becomes the title only if there were files to handle and none was counted as
    // copied, skipped or failed. With 3 of 10 files copied before an error, the counts make the
    // title instead.
    if (r.error && r.total > 0 && r.copied + r.skipped + r.failed == 0) {
        out.title = qs(*r.error);
        out.tone = design::OrvelTone::danger;
    } else {
        out.title = (r.cancelled ? QStringLiteral("Cancelled. ") : QString()) + QStringLiteral("Copied ") +
                    qs(count(r.copied, "file")) + QStringLiteral(" (") + qs(bytes(r.bytesCopied)) +
                    QStringLiteral("), ") + grouped(r.skipped) + QStringLiteral(" already there, ") +
                    grouped(r.failed) + QStringLiteral(" failed.");
        out.tone = design::OrvelTone::ok;
    }
    // Comes after the tone set above, so one failed file outweighs any number of copied ones.
    if (r.failed >= 1) out.tone = design::OrvelTone::danger;
    QStringList lines;
    if (r.foldersReused + r.foldersCreated > 0)
        lines << QStringLiteral("Merged into ") + grouped(r.foldersReused) + QStringLiteral(" existing and created ") +
                     qs(count(r.foldersCreated, "new folder")) + QStringLiteral(".");
    for (const auto& failure : r.failures) lines << qs(failure);
    // The message stays unset, rather than empty, when no folder was used and nothing failed.
    if (!lines.isEmpty()) out.message = lines.join(QLatin1Char('\n'));
    return out;
}

// Quotes only the first failure and gives the number of the rest: 5 copied and 2 failed reads
// "Copied 5 files, 2 failed: " and then the first entry. The empty check must come before front(),
// which needs at least one element.
Outcome migrationNotice(const library::MigrationOutcome& outcome) {
    Outcome out;
    out.title = QStringLiteral("Copied ") + qs(count(int64_t(outcome.copied.size()), "file"));
    if (outcome.failed.empty()) {
        out.title += QStringLiteral(".");
        out.tone = design::OrvelTone::ok;
    } else {
        out.title += QStringLiteral(", ") + grouped(int64_t(outcome.failed.size())) + QStringLiteral(" failed: ") +
                     qs(outcome.failed.front());
        out.tone = design::OrvelTone::danger;
    }
    return out;
}

ScanButton scanButton(bool hasSource, LibraryPhase phase, bool includeImages, bool includeVideos) {
    ScanButton out;
    out.cancels = phase == LibraryPhase::scanning || phase == LibraryPhase::hashing;
    out.title = out.cancels ? QStringLiteral("Cancel scan") : QStringLiteral("Scan");
    // The same conditions hold while the button cancels: it needs a source and at least one kind
    // switched on. A running backup disables it, since that phase is neither scanning nor hashing
    // and the title is back to "Scan".
    out.enabled = hasSource && phase != LibraryPhase::backingUp && (includeImages || includeVideos);
    out.toolTip = hasSource ? QStringLiteral("Scan the source folder") : QStringLiteral("Choose a source folder first");
    return out;
}

bool canStartCopy(bool hasOutput, int64_t pending, bool busy, bool hasProblem) {
    return hasOutput && pending > 0 && !busy && !hasProblem;
}

QString folderAction(bool chosen) {
    return chosen ? QStringLiteral("Change\u2026") : QStringLiteral("Choose\u2026");
}

// "Choose…" with the label "Source" gives "Choose source folder". The ellipsis goes because it is
// only a visual hint.
QString folderActionName(const QString& action, const QString& rowLabel) {
    QString bare = action;
    bare.remove(QStringLiteral("\u2026"));
    return bare + QStringLiteral(" ") + rowLabel.toLower() + QStringLiteral(" folder");
}

// Upper bounds are inclusive: 104 still gives 128, the default 120 gives 192, and anything above
// 168 gives 288. Sides within one bucket share an edge length, so small moves of the slider don't
// ask for a new size.
int thumbnailBucket(double side) {
    if (side <= 104) return 128;
    if (side <= 168) return 192;
    return 288;
}

// A step is 16, cut at the limit: 232 goes to 240, not 248. Downwards, 80 goes to 72, not 64.
double thumbSizeIncrement(double size) {
    return std::min(size + 16, kMaxThumbSize);
}

double thumbSizeDecrement(double size) {
    return std::max(size - 16, kMinThumbSize);
}

// Eight groups or fewer are shown whole whatever showAll says; nine fold to eight.
int visibleGroups(int groups, bool showAll) {
    return showAll || groups <= kFoldedGroups ? groups : kFoldedGroups;
}

// Uses the same limit as visibleGroups, so a button exists exactly when folding can hide
// something. The title gives the total, not the hidden part: 12 groups read "Show all 12" while 8
// are on screen.
std::optional<QString> foldButtonTitle(int groups, bool showAll) {
    if (groups <= kFoldedGroups) return std::nullopt;
    return showAll ? QStringLiteral("Show fewer") : QStringLiteral("Show all ") + grouped(groups);
}

QString duplicatesSentence(int64_t groups, int64_t wastedBytes) {
    return qs(count(groups, "group")) + QStringLiteral(" of identical files, about ") + qs(bytes(wastedBytes)) +
           QStringLiteral(" in extra copies. Only one copy of each goes into the library.");
}

QString groupHeading(int64_t copies, int64_t sizeBytes) {
    return qs(count(copies, "copy", std::string("copies"))) + QStringLiteral(" \u00B7 ") + qs(bytes(sizeBytes)) +
           QStringLiteral(" each");
}

QString sectionCounts(const LibrarySection& section) {
    int64_t photos = 0;
    for (const auto& item : section.items) photos += item.kind == library::MediaKind::image ? 1 : 0;
    // Whatever is not an image counts as a video, the same split LibrarySection::build makes, so
    // the two numbers add up to the section's size. An empty section gives an empty string.
    const int64_t videos = int64_t(section.items.size()) - photos;
    QStringList parts;
    if (photos > 0) parts << qs(count(photos, "photo"));
    if (videos > 0) parts << qs(count(videos, "video"));
    return parts.join(QStringLiteral(", "));
}

QString yearHeading(const library::YearCount& year) {
    return qs(count(year.count(), "file")) + QStringLiteral(" \u00B7 ") + qs(bytes(year.bytes()));
}

QString shortMonthName(int64_t month) {
    // Filled on the first call and kept, so a later change of locale does not reach these names.
    // The year 2001 only serves to form a date, and the month's number stands in if no date comes
    // back.
    static const std::array<QString, 12> names = [] {
        std::array<QString, 12> out;
        for (int m = 1; m <= 12; ++m) {
            const auto first = platform::startOfLocalDay(2001, m, 1);
            out[size_t(m - 1)] = first ? qs(platform::formatDateSkeleton(*first, "MMM")) : QString::number(m);
        }
        return out;
    }();
    // The clamp keeps the index inside the array: month 3 reads slot 2, month 0 gives January and
    // 13 gives December.
    return names[size_t(std::clamp<int64_t>(month, 1, 12) - 1)];
}

QString tileAccessibleName(const library::MediaItem& item) {
    return (item.kind == library::MediaKind::video ? QStringLiteral("Video ") : QStringLiteral("Photo ")) +
           design::oneLine(qs(item.fileName)) + QStringLiteral(", ") +
           qs(platform::formatDateTime(item.takenAt, platform::DateStyle::medium, platform::DateStyle::none));
}

// Shows last path components only, so a file copied under the same name into another folder has
// the same text on both sides of the arrow.
QString migrationActionLine(const library::MigrationAction& action) {
    return qs(platform::lastComponent(action.from)) + QStringLiteral(" \u2192 ") +
           qs(platform::lastComponent(action.to));
}

} // namespace orvel::app::LibraryTexts
