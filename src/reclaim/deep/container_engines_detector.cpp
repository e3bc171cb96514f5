/*
 * Finds the disk space that container engines hold in the home folder and turns each holding into
 * a candidate. One DeepRun carries the deadline, the notes and the denied paths through the steps
 * in turn: Colima profiles, ~/.docker, the stores under ~/.local/share, and Docker Desktop's
 * container folder. Each step measures first, builds a candidate only from what was found, and
 * adds it to one shared list. At the end the run's finish vets that list and sorts it by size, so
 * the order of the steps does not decide the order shown.
 */
#include "reclaim/deep/container_engines_detector.h"

#include "platform/formatters.h"
#include "platform/regex.h"
#include "reclaim/developer/dev_fmt.h"
#include "reclaim/developer/dev_fs.h"

namespace orvel::reclaim {

namespace {

// Builds the entry for one profile from figures already measured; it reads nothing from disk
// itself.
ReclaimCandidate colimaCandidate(const std::string& profile, std::vector<std::string> paths, const Measure& total,
                                 std::vector<std::string> evidence) {
    // The name comes from a folder on disk and ends up in a command line, so it decides the
    // action. A profile "work" gets a system command and the preview "colima delete work"; one
    // called "my vm" contains a space, fails the check and is only reported, with no preview.
    const bool safe = ContainerEnginesDetector::isSafeProfileName(profile);
    ReclaimCandidate c;
    c.id = "deep.colima:" + profile;
    c.title = "Colima virtual machine: " + profile;
    c.summary = "The Linux virtual machine Colima runs Docker in for profile \u201c" + profile +
                "\u201d. Its disk holds every image, container and volume.";
    c.consequence = "Deleting the machine destroys all Docker images, containers and volumes inside it, including "
                    "volumes that hold databases. This cannot be undone. A gentler option is to start Colima and run "
                    "`docker system prune -a --volumes` yourself; that removes unused images, stopped containers and "
                    "volumes no container uses, and the disk file may not shrink right away.";
    c.paths = std::move(paths);
    c.bytes = total.bytes;
    c.itemCount = total.files;
    c.risk = ReclaimRisk::careful;
    c.category = ReclaimCategory::developer;
    c.action = safe ? ReclaimAction::systemCommand : ReclaimAction::reportOnly;
    c.regenerationNote = "Images can be pulled again; volume data cannot.";
    c.evidence = std::move(evidence);
    // The newest modification date stands in for the last use, so a machine that was merely read
    // since then looks older than its real last use.
    c.lastUsed = total.newest;
    if (safe) c.commandPreview = "colima delete " + profile;
    return c;
}

// Shared by every Docker and Podman entry. The action is fixed to report only and no command
// preview is set, so a suggested command may appear in the texts but never as something to carry
// out.
ReclaimCandidate dockerCandidate(std::string id, std::string title, std::string summary, std::string consequence,
                                 std::vector<std::string> paths, const Measure& total,
                                 std::vector<std::string> evidence) {
    ReclaimCandidate c;
    c.id = std::move(id);
    c.title = std::move(title);
    c.summary = std::move(summary);
    c.consequence = std::move(consequence);
    c.paths = std::move(paths);
    c.bytes = total.bytes;
    c.itemCount = total.files;
    c.risk = ReclaimRisk::careful;
    c.category = ReclaimCategory::developer;
    c.action = ReclaimAction::reportOnly;
    c.evidence = std::move(evidence);
    c.lastUsed = total.newest;
    return c;
}

} // namespace

// Accepts 1 to 64 characters: one letter or digit, then up to 63 letters, digits, dots,
// underscores or dashes. The stricter first character keeps a name such as "-f" from being read as
// an option, and the short alphabet leaves out spaces, quotes and shell signs.
bool ContainerEnginesDetector::isSafeProfileName(const std::string& name) {
    // "\z", not "$": a name ending in a line break must not pass.
    static const auto pattern = platform::Regex::compile("^[A-Za-z0-9][A-Za-z0-9._-]{0,63}\\z");
    return pattern.contains(name);
}

DetectorResult ContainerEnginesDetector::scan(const ReclaimContext& context, const ProgressFn& progress) const {
    DeepRun run(context, config());
    const std::string home = run.home();
    std::vector<ReclaimCandidate> candidates;

    const std::string root = home + "/.colima";
    if (progress) progress("Colima\u2026");
    for (const auto& profile : run.children(root)) {
        // Names with a leading "_" are not profiles: "_lima" is the shared folder that the lookups
        // below reach into for each profile.
        if (profile.starts_with("_") || profile.starts_with(".")) continue;
        if (!DevFS::isRealDir(root + "/" + profile)) continue;
        // This leaves only the loop, so the profiles measured before the stop stay in the result.
        if (run.shouldStop()) break;
        // The machine's folder name is derived from the profile: "default" gives "colima", while
        // "work" gives "colima-work" and so the folders _lima/colima-work and
        // _lima/_disks/colima-work.
        const std::string instance = profile == "default" ? "colima" : "colima-" + profile;
        std::vector<std::string> paths;
        std::vector<std::string> lines;
        Measure total;
        // A profile's space is spread over its own folder, the machine's folder and the data
        // disk's folder. A missing one is passed over, so a profile with only some of them still
        // gets an entry.
        for (const auto& relative : {profile, "_lima/" + instance, "_lima/_disks/" + instance}) {
            const std::string path = root + "/" + relative;
            if (!DevFS::isRealDir(path)) continue;
            auto measured = run.measure(path);
            total.add(measured);
            paths.push_back(path);
            lines.push_back("~/.colima/" + relative + ": " + platform::byteCountFile(measured.bytes));
        }
        // Unlike the steps below, there is no minimum size here: a profile with a single byte on
        // disk is listed, and only an empty one is dropped.
        if (paths.empty() || total.bytes < 1) continue;
        std::vector<std::string> evidence{"Size on disk: " + platform::byteCountFile(total.bytes) +
                                          " (disk images are measured by the space they really occupy)"};
        evidence.insert(evidence.end(), lines.begin(), lines.end());
        if (total.newest) evidence.push_back("Newest file modified " + DevFmt::when(*total.newest, context.now));
        candidates.push_back(colimaCandidate(profile, std::move(paths), total, std::move(evidence)));
    }

    if (progress) progress("~/.docker\u2026");
    const std::string docker = home + "/.docker";
    if (DevFS::isRealDir(docker)) {
        auto measured = run.measure(docker);
        // The threshold is inclusive: with the default of 200,000,000 bytes, a folder of exactly
        // that size is listed and one of 199,999,999 is not.
        if (measured.bytes >= config().containerMinBytes) {
            candidates.push_back(dockerCandidate(
                "deep.docker.config", "Docker command-line data (~/.docker)",
                "Docker's per-user folder: settings, contexts, CLI plugins and sometimes build history (" +
                    platform::byteCountFile(measured.bytes) + ").",
                "Orvel does not remove this. It can hold sign-in settings and contexts you would have to set up "
                "again.",
                {docker}, measured, run.evidence(measured)));
        }
    }

    // Linux's daemonless engines keep their images, containers and volumes in the home.
    struct Engine {
        // One row per engine, so that both share the same measuring and wording. The folder is
        // relative to the home and is used for the path as well as for the text shown.
        const char* id;
        const char* title;
        const char* relative;
        const char* prune;
        const char* name;
    };
    for (const Engine& engine :
         {Engine{"deep.podman", "Podman storage", ".local/share/containers/storage", "podman system prune", "Podman"},
          Engine{"deep.docker.rootless", "Rootless Docker data", ".local/share/docker", "docker system prune",
                 "Docker"}}) {
        const std::string path = home + "/" + engine.relative;
        // Once the run should stop, the remaining rows are passed over here, before their folders
        // are measured.
        if (run.shouldStop() || !DevFS::isRealDir(path)) continue;
        if (progress) progress(std::string("~/") + engine.relative + "\u2026");
        auto measured = run.measure(path);
        if (measured.bytes < config().containerMinBytes) continue;
        auto evidence = run.evidence(measured);
        evidence.push_back(std::string("Suggested command (not run by Orvel): ") + engine.prune);
        candidates.push_back(dockerCandidate(
            engine.id, std::string(engine.title) + " (~/" + engine.relative + ")",
            std::string("Every image, container and volume ") + engine.name + " keeps for your user (" +
                platform::byteCountFile(measured.bytes) + ").",
            std::string("Orvel does not remove this: deleting it would destroy every image, container and volume, "
                        "including volumes that hold databases. The safe way is to run `") +
                engine.prune +
                "` yourself, which removes stopped containers, unused networks and dangling images. Add `--volumes` "
                "only if you are sure no volume holds data you need.",
            {path}, measured, std::move(evidence)));
    }

    const std::string desktop = home + "/Library/Containers/com.docker.docker";
    if (DevFS::isRealDir(desktop)) {
        std::vector<std::string> paths;
        Measure total;
        for (const auto& child : run.children(desktop)) {
            const std::string path = desktop + "/" + child;
            // Data is left out because its disk image is already reported elsewhere and would be
            // counted twice. Files lying directly in the container folder are not counted either,
            // as only real folders pass.
            if (child == "Data" || !DevFS::isRealDir(path)) continue;
            total.add(run.measure(path));
            // The candidate lists the measured subfolders one by one. Listing the parent instead
            // would take in Data, which the total does not include.
            paths.push_back(path);
        }
        if (!paths.empty() && total.bytes >= config().containerMinBytes)
            candidates.push_back(dockerCandidate(
                "deep.docker.desktop", "Docker Desktop app data (other than the disk image)",
                "Docker Desktop's container folder, without the Data disk image that \u201cDocker Desktop disk "
                "image\u201d already shows (" +
                    platform::byteCountFile(total.bytes) + ").",
                "Orvel does not remove this. Docker Desktop manages it; use `docker system prune` or Docker "
                "Desktop's own settings to reclaim space. Volumes may hold databases.",
                std::move(paths), total, {"Size on disk: " + platform::byteCountFile(total.bytes)}));
    }
    // The empty list of outside roots means that only paths below the home folder can pass the
    // vetting.
    return run.finish(std::move(candidates), {}, {});
}

} // namespace orvel::reclaim
