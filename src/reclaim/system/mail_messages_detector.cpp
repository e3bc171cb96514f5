/*
 * Measures Mail, Messages attachments, Mail Downloads and the Photos libraries in Pictures, and
 * explains how much space each takes. Every place goes through one Probe, which does the checks
 * and the measuring and writes denials and notes straight into the shared result. The places that
 * hold originals become report-only candidates built by reported(), with run() adding the id and
 * texts. Mail Downloads is the exception: its entries can be moved to the Trash, so it is listed
 * and filtered separately.
 */
#include "reclaim/system/mail_messages_detector.h"

#include "platform/formatters.h"
#include "platform/paths.h"

namespace orvel::reclaim {

namespace {

enum class Place { mail, messages, mailDownloads, photos };

// Bundles what each measurement needs. The members are mostly references to run()'s arguments and
// locals, so a Probe must not outlive that call.
struct Probe {
    const ReclaimContext& context;
    const SystemDetectorConfig& config;
    const ProgressFn& progress;
    // A fixed point in time, not a span per place: a slow Mail folder leaves less for the places
    // after it.
    Deadline deadline;
    // Written to as a side effect, even when the call returns nothing.
    DetectorResult& result;

    // Measures one place; nothing when it is skipped or below the threshold.
    std::optional<Measure> operator()(const std::string& place, const std::string& progressLine,
                                      const std::string& stopName) {
        auto listing = listFolder(place);
        if (listing.kind == Listing::Kind::missing) return std::nullopt;
        // Stands before the denied test, so a link or protected place is left out silently and not
        // reported as unreadable.
        if (SysFS::isSymlink(place) || SysFS::isProtected(place, context)) return std::nullopt;
        if (listing.kind == Listing::Kind::denied) {
            result.denied.push_back(place);
            return std::nullopt;
        }
        if (context.cancelled()) return std::nullopt;
        // The callback may be empty, and calling an empty std::function would throw.
        if (progress) progress(progressLine);
        auto m = SysFS::measure(place, context, deadline, config.throttle);
        if (!m) return std::nullopt;
        // Denials and the stop note are recorded before the threshold test. A place that looks
        // small only because parts were unreadable or time ran out still leaves that information
        // behind.
        result.denied.insert(result.denied.end(), m->denied.begin(), m->denied.end());
        if (m->stop) result.notes.push_back(SysFS::stopNote(*m->stop, stopName));
        // The limit itself is enough: a place with exactly reportMinBytes is returned.
        if (m->bytes < config.reportMinBytes) return std::nullopt;
        return m;
    }
};

// Adds a line for each reason the measured size may be too low, an early stop or unreadable
// subfolders; both can appear together.
std::vector<std::string> evidence(const Measure& m, const std::string& place, const std::string& home) {
    std::vector<std::string> lines{SysRun::measuredLine(m.bytes, m.files), "Folder: " + SysFS::homeShown(place, home)};
    if (m.stop) lines.push_back("Size is a minimum: scan stopped early");
    if (!m.denied.empty()) lines.push_back("Some subfolders could not be read, so the real size is larger");
    return lines;
}

// Fills in the fields shared by the places that are only reported. The caller must still set id,
// title, summary and consequence, and change the category where mail does not fit.
ReclaimCandidate reported(const Measure& m, const std::string& place, const ReclaimContext& context) {
    ReclaimCandidate c;
    c.paths = {place};
    c.bytes = m.bytes;
    c.itemCount = m.files;
    c.risk = ReclaimRisk::careful;
    c.category = ReclaimCategory::mail;
    c.action = ReclaimAction::reportOnly;
    c.evidence = evidence(m, place, context.home);
    c.lastUsed = m.newest;
    return c;
}

} // namespace

DetectorResult MailMessagesDetector::run(const ReclaimContext& context, const ProgressFn& progress) const {
    DetectorResult result;
    // The values are matched to Probe's members by position, so their order must follow the
    // declaration there. The time budget starts here.
    Probe probe{context, config(), progress, SysRun::deadlineAfter(config().budget), result};

    const std::string mail = sub(context.home, "Library/Mail");
    // An empty optional covers skipped, cancelled, failed and too small alike; in each case there
    // is simply no candidate.
    if (auto m = probe(mail, "Measuring Mail", "Mail")) {
        auto c = reported(*m, mail, context);
        c.id = "mail.library";
        c.title = "Mail messages and attachments";
        c.summary = "Mail's local copy of your mailboxes, including attachments (" + platform::byteCountFile(m->bytes) +
                    "). Orvel only reports it.";
        c.consequence = "Orvel does not remove this. For IMAP/iCloud/Gmail accounts Mail can download messages "
                        "again, but for POP accounts or 'On My Mac' mailboxes this may be the only copy. Use Mail's "
                        "own settings to manage it.";
        result.candidates.push_back(std::move(c));
    }

    // Only the attachments folder is measured, so the size does not include the message texts.
    const std::string attachments = sub(context.home, "Library/Messages/Attachments");
    if (auto m = probe(attachments, "Measuring Messages attachments", "Messages attachments")) {
        auto c = reported(*m, attachments, context);
        c.id = "messages.attachments";
        c.title = "Messages photos, videos and files";
        c.summary = "Pictures, videos and files people sent you in Messages (" + platform::byteCountFile(m->bytes) +
                    "). Orvel only reports it.";
        c.consequence = "Orvel does not remove this. Deleting these files can leave conversations with missing "
                        "attachments, and they may not be in iCloud. Manage them in Messages (Info \u2192 delete).";
        result.candidates.push_back(std::move(c));
    }

    const std::string downloads = sub(context.home, "Library/Containers/com.apple.mail/Data/Library/Mail Downloads");
    // Listed here as well as in the probe, because the candidate needs the single entries. A
    // denial is recorded in this branch and the probe is not called, so the path is not reported
    // twice.
    auto listing = listFolder(downloads);
    if (listing.kind == Listing::Kind::denied) {
        result.denied.push_back(downloads);
    } else if (listing.kind != Listing::Kind::missing) {
        std::vector<std::string> entries;
        // Links are left out, so moving the entries can't pick up a link that points elsewhere.
        for (const auto& entry : listing.paths())
            if (!SysFS::isSymlink(entry)) entries.push_back(entry);
        auto m = probe(downloads, "Measuring Mail Downloads", "Mail Downloads");
        // Nothing to move means nothing to offer; the vault is never offered.
        if (m && !entries.empty() && !SysRun::touchesVault(downloads, context)) {
            ReclaimCandidate c;
            c.id = "mail.downloads";
            c.title = "Mail Downloads (attachment copies)";
            c.summary = "Copies Mail made when you opened or previewed attachments (" +
                        platform::byteCountFile(m->bytes) + "). The original attachments stay in the messages.";
            c.consequence = "The copies are moved to the Trash. Mail makes a new copy when you open the attachment "
                            "again. If you edited an attachment copy here and never saved it elsewhere, that edit is "
                            "only here, so check first.";
            // The entries are offered and not the folder, so Mail keeps its downloads folder.
            c.paths = std::move(entries);
            c.bytes = m->bytes;
            c.itemCount = m->files;
            // One step above a plain cache: Mail can make the copies again, but not an edit saved
            // only in one of them.
            c.risk = ReclaimRisk::review;
            c.category = ReclaimCategory::mail;
            c.action = ReclaimAction::moveToTrash;
            c.regenerates = true;
            c.regenerationNote = "Mail re-creates a copy when you open an attachment.";
            c.evidence = evidence(*m, downloads, context.home);
            c.lastUsed = m->newest;
            // The bundle id of Mail, which must be closed first as it may have one of these copies
            // open.
            c.requiresAppQuit = "com.apple.mail";
            result.candidates.push_back(std::move(c));
        }
    }

    const std::string pictures = sub(context.home, "Pictures");
    auto pictureList = listFolder(pictures);
    if (pictureList.kind == Listing::Kind::denied) result.denied.push_back(pictures);
    // Each library is probed and listed separately, so several in Pictures give several candidates
    // under the same deadline.
    for (const auto& library : pictureList.paths()) {
        const std::string file = platform::lastComponent(library);
        // The extension is compared in lower case, so "Old.PhotosLibrary" is found too.
        if (platform::lowerExtension(file) != "photoslibrary") continue;
        auto m = probe(library, "Measuring Photos library", "Photos library");
        if (!m) continue;
        auto c = reported(*m, library, context);
        // The file name is part of the id, which keeps two libraries in the folder apart.
        c.id = "photos.library:" + file;
        // Cuts at the last dot only: "Family.2020.photoslibrary" becomes "Family.2020". The
        // extension test above ensures there is a dot to find.
        c.title = "Photos library: " + file.substr(0, file.rfind('.'));
        c.summary = "Your Photos library (" + platform::byteCountFile(m->bytes) +
                    "). Orvel never edits it, so it is only shown to explain where space went.";
        c.consequence = "Orvel does not remove or change this. Deleting items inside it by hand can corrupt the "
                        "library. Manage photos in the Photos app (Recently Deleted, optimise storage).";
        // Replaces the mail category set by reported().
        c.category = ReclaimCategory::media;
        result.candidates.push_back(std::move(c));
    }
    return result;
}

} // namespace orvel::reclaim
