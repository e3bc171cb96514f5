/*
 * Sorts a backup's files into browse categories by domain and relative path, and adds them up by
 * category, domain and app. One rule table, built on first use, drives both matches, which asks a
 * single rule, and summarize, which tries each rule on each plain file. summarize then walks the
 * same table again to lay out its category lines, so the table's order is the order of the result.
 * Totals and domain counts also include files that fit no rule, so category sizes need not add up
 * to the total.
 */
#include "iosbackup/categories.h"

#include <algorithm>
#include <map>

#include "platform/formatters.h"
#include "platform/paths.h"
#include "platform/regex.h"
#include "platform/text.h"

namespace orvel::iosbackup {

namespace {
// A new enumerator needs a row here and a Rule in makeRules. Without a rule, matches returns false
// for it and summarize gives it no line.
constexpr platform::EnumName<BackupCategoryID> kCategoryIDs[] = {
    {BackupCategoryID::photos, "photos"},
    {BackupCategoryID::videos, "videos"},
    {BackupCategoryID::voiceMemos, "voiceMemos"},
    {BackupCategoryID::messages, "messages"},
    {BackupCategoryID::contacts, "contacts"},
    {BackupCategoryID::callHistory, "callHistory"},
    {BackupCategoryID::notes, "notes"},
    {BackupCategoryID::voicemail, "voicemail"},
    {BackupCategoryID::calendar, "calendar"},
    {BackupCategoryID::safari, "safari"},
    {BackupCategoryID::whatsapp, "whatsapp"},
    {BackupCategoryID::files, "files"},
    {BackupCategoryID::wallpaperSettings, "wallpaperSettings"},
    {BackupCategoryID::health, "health"},
};
} // namespace

// The argument's value is unused; its type picks this overload among the enumNames functions.
std::span<const platform::EnumName<BackupCategoryID>> enumNames(BackupCategoryID) {
    return kCategoryIDs;
}

} // namespace orvel::iosbackup

namespace orvel::iosbackup::BackupCategories {

namespace {

// The whole reason for call history and health, and the tail of Safari's longer sentence. The
// lambdas read it when a reason is asked for, not when the table is built.
const std::string kEncryptedOnly =
    "iOS only includes this in encrypted backups. Turn on \"Encrypt local backup\" and back up again.";

// Adapts a fixed sentence to Rule::absent for categories whose reason does not depend on
// encryption. The closure owns the string, so it stays valid after makeRules returns.
std::function<std::string(bool)> same(std::string sentence) {
    return [sentence = std::move(sentence)](bool) { return sentence; };
}

const platform::Regex& appPrefix() {
    // Accepts "AppDomain-", "AppDomainGroup-" and "AppDomainPlugin-" at the start; "HomeDomain"
    // does not match. Being static, it is compiled once, which matters because appID runs for each
    // domain.
    static const platform::Regex regex = platform::Regex::compile("^AppDomain(?:Group|Plugin)?-");
    return regex;
}

const platform::Regex& whatsappDomain() {
    static const platform::Regex regex =
        platform::Regex::compile("^AppDomain(Group|Plugin)?-(group\\.)?net\\.whatsapp\\.");
    return regex;
}

bool camera(std::string_view domain, std::string_view path, const std::set<std::string>& exts) {
    // The domain and folder tests come first, so the extension is worked out only for files
    // already known to be in the camera folder.
    return domain == "CameraRollDomain" && path.starts_with("Media/DCIM/") && exts.count(ext(path));
}

std::vector<Rule> makeRules() {
    using ID = BackupCategoryID;
    // summarize reports categories in the order they are pushed here. Each match must depend on
    // nothing but its two arguments, because summarize calls it once per file and matches may call
    // it at any time.
    std::vector<Rule> rules;
    rules.push_back({ID::photos, "Photos",
                     [](std::string_view d, std::string_view p) { return camera(d, p, photoExt()); },
                     same("No original photos are in this backup. When iCloud Photos is on, the originals live in "
                          "iCloud and iOS leaves them out of device backups.")});
    rules.push_back({ID::videos, "Videos",
                     [](std::string_view d, std::string_view p) { return camera(d, p, videoExt()); },
                     same("No original videos are in this backup. When iCloud Photos is on, the originals live in "
                          "iCloud and iOS leaves them out of device backups.")});
    rules.push_back(
        {ID::voiceMemos, "Voice Memos",
         [](std::string_view d, std::string_view p) {
             // The extension test keeps other files in these folders, such as a database beside
             // the recordings, out of the count. Recordings may sit in the app's shared container
             // or under the media domain, and either place counts.
             return audioExt().count(ext(p)) &&
                    ((d == "AppDomainGroup-group.com.apple.VoiceMemos.shared" && p.starts_with("Recordings/")) ||
                     (d == "MediaDomain" && p.starts_with("Media/Recordings/")));
         },
         same("No recordings are in this backup. Recordings that are stored in iCloud and not downloaded "
              "to the device are not backed up.")});
    rules.push_back({ID::messages, "Messages",
                     [](std::string_view d, std::string_view p) {
                         return (d == "HomeDomain" || d == "MediaDomain") && p.starts_with("Library/SMS/");
                     },
                     same("No message database is in this backup. When Messages in iCloud is on, iOS keeps messages "
                          "in iCloud and leaves them out of device backups.")});
    rules.push_back({ID::contacts, "Contacts",
                     [](std::string_view d, std::string_view p) {
                         return d == "HomeDomain" && p.starts_with("Library/AddressBook/");
                     },
                     same("No contacts database is in this backup.")});
    rules.push_back({ID::callHistory, "Call History",
                     [](std::string_view d, std::string_view p) {
                         return d == "HomeDomain" && p.starts_with("Library/CallHistoryDB/");
                     },
                     [](bool encrypted) {
                         // In an encrypted backup the absence is real, so it is stated plainly. In
                         // an unencrypted one the user is told how to get the data.
                         return encrypted ? std::string("No call history database is in this backup.") : kEncryptedOnly;
                     }});
    rules.push_back({ID::notes, "Notes",
                     [](std::string_view d, std::string_view p) {
                         // The shared container counts whole, whatever the path, while HomeDomain
                         // holds much else and must be narrowed to its notes folder.
                         return d == "AppDomainGroup-group.com.apple.notes" ||
                                (d == "HomeDomain" && p.starts_with("Library/Notes/"));
                     },
                     same("No notes database is in this backup. Notes kept only in an online account are not stored "
                          "on the device.")});
    rules.push_back({ID::voicemail, "Voicemail",
                     [](std::string_view d, std::string_view p) {
                         return d == "HomeDomain" && p.starts_with("Library/Voicemail/");
                     },
                     same("No voicemail is in this backup. Visual Voicemail depends on the mobile carrier.")});
    rules.push_back(
        {ID::calendar, "Calendar",
         [](std::string_view d, std::string_view p) { return d == "HomeDomain" && p.starts_with("Library/Calendar/"); },
         same("No calendar database is in this backup.")});
    rules.push_back({ID::safari, "Safari",
                     [](std::string_view d, std::string_view p) {
                         return (d == "HomeDomain" || d == "AppDomain-com.apple.mobilesafari") &&
                                p.starts_with("Library/Safari/");
                     },
                     [](bool encrypted) {
                         // Safari files can appear in either kind of backup, so the unencrypted
                         // text says that nothing was found and then ties the encryption advice to
                         // browsing history alone.
                         return encrypted ? std::string("No Safari data is in this backup.")
                                          : "No Safari data is in this backup. Browsing history: " + kEncryptedOnly;
                     }});
    // The domain alone decides, so each file in a matching container counts, media and databases
    // alike.
    rules.push_back({ID::whatsapp, "WhatsApp",
                     [](std::string_view d, std::string_view) { return whatsappDomain().contains(d); },
                     same("WhatsApp data is not in this backup (the app is not installed, or it had no data).")});
    rules.push_back({ID::files, "Files",
                     [](std::string_view d, std::string_view p) {
                         return d == "AppDomainGroup-group.com.apple.FileProvider.LocalStorage" &&
                                p.starts_with("File Provider Storage/");
                     },
                     same("No \"On My iPhone\" documents are in this backup. Files kept in iCloud Drive are not part "
                          "of device backups.")});
    rules.push_back({ID::wallpaperSettings, "Wallpaper and Settings",
                     [](std::string_view d, std::string_view p) {
                         // The path test applies to HomeDomain only; the other two domains count
                         // in full. The inner parentheses keep the path alternatives bound to
                         // HomeDomain.
                         return (d == "HomeDomain" &&
                                 (p.starts_with("Library/SpringBoard/") || p.starts_with("Library/Preferences/"))) ||
                                d == "ManagedPreferencesDomain" || d == "SystemPreferencesDomain";
                     },
                     same("No settings files are in this backup.")});
    rules.push_back(
        {ID::health, "Health", [](std::string_view d, std::string_view) { return d == "HealthDomain"; },
         [](bool encrypted) { return encrypted ? std::string("No Health data is in this backup.") : kEncryptedOnly; }});
    return rules;
}

std::string stem(std::string_view path) {
    // The folder stays in the result, so two files pair up only within one folder:
    // "Media/DCIM/100APPLE/IMG_1.HEIC" and "Media/DCIM/100APPLE/IMG_1.MOV" both give
    // "media/dcim/100apple/img_1". Callers pass paths that already matched by extension, so the
    // last dot is the one before it.
    const size_t dot = path.rfind('.');
    return platform::Text::lowercased(dot == std::string::npos ? path : path.substr(0, dot));
}

} // namespace

const std::vector<Rule>& rules() {
    // Built on the first call and kept for the life of the program, so callers may hold references
    // to its rules.
    static const std::vector<Rule> table = makeRules();
    return table;
}
const std::set<std::string>& photoExt() {
    // Entries are lower case and have no dot, to match what ext returns. No entry is shared with
    // videoExt, so a camera file cannot count as both photo and video.
    static const std::set<std::string> set = {"jpg", "jpeg", "heic", "heif", "png", "gif",
                                              "tif", "tiff", "dng",  "webp", "bmp", "avif"};
    return set;
}
const std::set<std::string>& videoExt() {
    static const std::set<std::string> set = {"mov", "mp4", "m4v", "avi", "3gp"};
    return set;
}
const std::set<std::string>& audioExt() {
    static const std::set<std::string> set = {"m4a", "qta", "caf", "wav", "aac", "mp3"};
    return set;
}

std::string ext(std::string_view path) {
    // Cutting to the last path component first keeps a dot in a folder name from being read as an
    // extension: "a.b/file" is looked up as "file".
    const size_t slash = path.rfind('/');
    return platform::lowerExtension(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::optional<std::string> appID(std::string_view domain) {
    // Past this test the domain is sure to hold a "-", so the find below cannot fail.
    // "AppDomain-com.x" and "AppDomainPlugin-com.x" both give "com.x", while a group domain keeps
    // its "group." part and so counts as an app of its own.
    if (!appPrefix().contains(domain)) return std::nullopt;
    // The prefix is ASCII and ends at the first "-".
    return std::string(domain.substr(domain.find('-') + 1));
}

// Uses the same predicate as summarize but sees no entry type. A directory or symlink can match
// here though summarize would not count it, so callers that want equal numbers must filter on the
// file flag themselves.
bool matches(BackupCategoryID id, std::string_view domain, std::string_view relativePath) {
    for (const Rule& rule : rules())
        if (rule.id == id) return rule.match(domain, relativePath);
    return false;
}

BackupSummary summarize(const ManifestIndex& index, bool encrypted) {
    BackupSummary summary;
    const ManifestTable& table = index.entries;
    // Indexed by domain ID, which avoids a string lookup for each row; every ID the table returns
    // must be below domainCount.
    std::vector<std::pair<int64_t, int64_t>> perDomain(table.domainCount()); // files, bytes
    std::map<BackupCategoryID, std::pair<int64_t, int64_t>> categories;
    // Photo and clip stems are gathered separately and compared after the loop, since a clip's row
    // may come before its photo's.
    std::set<std::string> photoStems;
    std::vector<std::string> clipStems;
    for (size_t i = 0; i < table.size(); ++i) {
        const int64_t flags = table.flags(i);
        // Flags are compared as whole values, and a row that equals none of the three kinds is not
        // counted anywhere.
        if (flags == FileFlag::symlink) {
            ++summary.symlinks;
        } else if (flags == FileFlag::directory) {
            ++summary.directories;
        } else if (flags == FileFlag::file) {
            const int64_t size = table.fileSize(i);
            const size_t domainID = table.domainID(i);
            const std::string_view domain = table.domainName(domainID);
            const std::string_view path = table.relativePath(i);
            ++summary.totalFiles;
            summary.totalBytes += size;
            auto& line = perDomain[domainID];
            ++line.first;
            line.second += size;
            // The loop does not stop at the first match, so a file would count in each category
            // whose rule accepts it.
            for (const Rule& rule : rules()) {
                if (!rule.match(domain, path)) continue;
                auto& category = categories[rule.id];
                ++category.first;
                category.second += size;
                if (rule.id == BackupCategoryID::photos) photoStems.insert(stem(path));
                // Only "mov" videos are candidates for the motion half of a Live Photo; an "mp4"
                // with the same stem is not.
                if (rule.id == BackupCategoryID::videos && ext(path) == "mov") clipStems.push_back(stem(path));
            }
        }
    }
    std::map<std::string, std::pair<int64_t, int64_t>> domains;
    // Domains that hold only directories or symlinks are dropped. The map puts the rest in name
    // order for the sort further down.
    for (size_t d = 0; d < perDomain.size(); ++d)
        if (perDomain[d].first > 0) domains.emplace(std::string(table.domainName(d)), perDomain[d]);
    // Counts clips, not photos: IMG_1.HEIC and IMG_1.JPG beside one IMG_1.MOV make one Live Photo.
    const int64_t livePhotos = std::count_if(clipStems.begin(), clipStems.end(),
                                             [&](const std::string& s) { return photoStems.count(s) > 0; });
    // Walks the rules rather than the counted categories, so an empty category still gets a line,
    // with zeros and a reason.
    for (const Rule& rule : rules()) {
        BackupCategory line;
        line.id = rule.id;
        line.label = rule.label;
        auto found = categories.find(rule.id);
        if (found != categories.end()) std::tie(line.fileCount, line.bytes) = found->second;
        line.present = line.fileCount > 0;
        // The reason is set exactly when no file matched, so a reader can rely on present and
        // absentReason excluding each other.
        if (!line.present) line.absentReason = rule.absent(encrypted);
        if (rule.id == BackupCategoryID::photos && livePhotos != 0)
            line.note = platform::plural(livePhotos, "Live Photo") + " (photo and motion clip are kept together).";
        summary.categories.push_back(std::move(line));
    }
    for (const auto& [domain, counts] : domains) summary.domains.push_back({domain, counts.first, counts.second});
    // The map gives ascending names already; the stable sort keeps them within equal sizes.
    std::stable_sort(summary.domains.begin(), summary.domains.end(),
                     [](const auto& a, const auto& b) { return a.bytes > b.bytes; });
    // Domains arrive largest first, so each app's domain list has that order too.
    for (const BackupDomainStat& stat : summary.domains) {
        auto id = appID(stat.domain);
        if (!id) continue;
        auto app = std::find_if(summary.apps.begin(), summary.apps.end(),
                                [&](const BackupAppData& a) { return a.bundleID == *id; });
        // The first domain seen for an ID opens the entry; later ones are added to it, so an app
        // and its plugin under the same ID become one line.
        if (app == summary.apps.end()) {
            summary.apps.push_back({*id, {stat.domain}, stat.fileCount, stat.bytes});
        } else {
            app->domains.push_back(stat.domain);
            app->fileCount += stat.fileCount;
            app->bytes += stat.bytes;
        }
    }
    // Merging can change the ranking, so a new sort is needed: domains of 40 and 30 bytes give an
    // app of 70, which must pass one of 60. IDs are unique by now, so the tie-break settles the
    // order fully.
    std::stable_sort(summary.apps.begin(), summary.apps.end(), [](const auto& a, const auto& b) {
        return a.bytes != b.bytes ? a.bytes > b.bytes : a.bundleID < b.bundleID;
    });
    summary.rejectedRows = index.rejectedTotal();
    return summary;
}

} // namespace orvel::iosbackup::BackupCategories
