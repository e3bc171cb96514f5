#pragma once
// The Library page's words and small rules, as pure functions so each can be
// checked on its own: the header's subtitle, the progress and preview lines,
// the copy's outcome, the settings-import notice, the scan button, the
// thumbnail size buckets and the rule that folds long identical-file lists.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <QString>

#include "app/pages/library/library_model.h"
#include "app/pages/library/library_sections.h"
#include "design/orvel_tone.h"

namespace orvel::app::LibraryTexts {

QString subtitle(const std::optional<std::string>& output, bool loaded, int64_t photos, int64_t videos);

// The scan and hash lines of the progress card.
QString scanningLine(const std::optional<library::ScanProgress>& progress);
QString hashingLine(int done, int total);
// "3 of 10 · 2 copied · 1 already there · 0 failed · IMG_1.jpg"
QString backupLine(const library::BackupProgress& progress);
// How many files a copy would copy and where they would land, or that nothing
// is left to copy.
QString previewLine(int64_t toCopy, const library::MergePreview& preview);
QString skipLabel(int64_t alreadyBackedUp);

struct Outcome {
    QString title;
    design::OrvelTone tone = design::OrvelTone::ok;
    std::optional<QString> message;
    bool operator==(const Outcome&) const = default;
};
Outcome resultSummary(const library::BackupResult& result);
Outcome migrationNotice(const library::MigrationOutcome& outcome);

struct ScanButton {
    QString title;
    bool enabled = false;
    QString toolTip;
    bool cancels = false; // pressing it cancels the running scan or hash
    bool operator==(const ScanButton&) const = default;
};
ScanButton scanButton(bool hasSource, LibraryPhase phase, bool includeImages, bool includeVideos);
// Whether "Start copying" may start: a library folder, something pending, not busy, no folder conflict.
bool canStartCopy(bool hasOutput, int64_t pending, bool busy, bool hasProblem);

// "Choose…" or "Change…", and the name a screen reader gives that button.
QString folderAction(bool chosen);
QString folderActionName(const QString& action, const QString& rowLabel);

// The thumbnail edge in pixels the cache keeps for a tile side: 128, 192 or 288.
int thumbnailBucket(double side);
// The accessibility steps of the size slider, kept within 72…240.
double thumbSizeIncrement(double size);
double thumbSizeDecrement(double size);
inline constexpr double kMinThumbSize = 72;
inline constexpr double kMaxThumbSize = 240;
inline constexpr double kDefaultThumbSize = 120;

// Identical-file groups shown, and the fold button's title when there is one.
inline constexpr int kFoldedGroups = 8;
int visibleGroups(int groups, bool showAll);
std::optional<QString> foldButtonTitle(int groups, bool showAll);
QString duplicatesSentence(int64_t groups, int64_t wastedBytes);
QString groupHeading(int64_t copies, int64_t sizeBytes);

// "1 photo, 2 videos"; a kind with no item is left out.
QString sectionCounts(const LibrarySection& section);
QString yearHeading(const library::YearCount& year);
// The locale's short month name, month clamped to 1…12; read once per process.
QString shortMonthName(int64_t month);
// "Video IMG_2.mov, Mar 3, 2024"
QString tileAccessibleName(const library::MediaItem& item);

QString migrationActionLine(const library::MigrationAction& action);

} // namespace orvel::app::LibraryTexts
