/*
 * Finds what build tools leave in project folders and proposes it for removal. One walk through
 * the home folder gathers hits, each recognised by a folder name together with a project file or
 * other content that vouches for it, and keeps Python bytecode folders in a separate list.
 * Measuring comes after the walk: hits over the minimum size become one candidate each, while the
 * bytecode folders are added up into a single one. The walk and both measuring loops share the
 * run's deadline and cancel flag, so a partial result is possible and is marked as such when time
 * ran out.
 */
#include "reclaim/developer/build_output_detector.h"

#include <algorithm>
#include <set>

#include "platform/formatters.h"
#include "platform/paths.h"
#include "platform/saturating.h"
#include "reclaim/developer/dev_fmt.h"
#include "reclaim/developer/dev_walker.h"

namespace orvel::reclaim {

// These names go into the candidate ids, as in "build.rust:" followed by the path, so renaming one
// changes the ids of existing items. A new kind needs an entry here and a case in textsFor.
std::span<const platform::EnumName<BuildOutputDetector::Kind>> enumNames(BuildOutputDetector::Kind) {
    using K = BuildOutputDetector::Kind;
    static constexpr platform::EnumName<K> names[] = {{K::rust, "rust"},
                                                      {K::swiftBuild, "swiftBuild"},
                                                      {K::gradleBuild, "gradleBuild"},
                                                      {K::gradleCache, "gradleCache"},
                                                      {K::venv, "venv"},
                                                      {K::electron, "electron"},
                                                      {K::next, "next"},
                                                      {K::turbo, "turbo"},
                                                      {K::cache, "cache"}};
    return names;
}

namespace {

const char kProjectSearchNote[] =
    "Project search stopped early (time budget); some projects may not have been checked.";

struct Texts {
    std::string title, summary, consequence, regenNote;
    ReclaimRisk risk;
    bool regenerates;
};

// Wording, risk and whether the data comes back are decided together per kind, so they cannot
// drift apart. The project argument is a display name; the full folder is shown in the evidence
// instead.
Texts textsFor(const BuildOutputDetector::Hit& hit, const std::string& project) {
    using K = BuildOutputDetector::Kind;
    const std::string& name = hit.name;
    switch (hit.kind) {
    case K::rust:
        return {"Rust build output in " + project,
                "Compiled output Cargo wrote to “target” next to Cargo.toml.",
                "Moved to the Trash. `cargo build` recreates it; the first build is a full compile and can take a "
                "while.",
                "Recreated by cargo build.",
                ReclaimRisk::safe,
                true};
    case K::swiftBuild:
        return {"Swift build output in " + project,
                "Compiled output SwiftPM wrote to “.build” next to Package.swift.",
                "Moved to the Trash. `swift build` recreates it; dependencies are fetched again and everything is "
                "recompiled, which needs a network connection.",
                "Recreated by swift build.",
                ReclaimRisk::safe,
                true};
    case K::gradleBuild:
        return {"Gradle build output in " + project,
                "Compiled output Gradle wrote to “build” next to build.gradle.",
                "Moved to the Trash. The next Gradle build recreates it.",
                "Recreated by the next Gradle build.",
                ReclaimRisk::safe,
                true};
    case K::gradleCache:
        return {"Gradle project cache in " + project,
                "Gradle's per-project cache (“.gradle”) next to build.gradle.",
                "Moved to the Trash. Gradle recreates it on the next build.",
                "Recreated by Gradle.",
                ReclaimRisk::safe,
                true};
    case K::venv: {
        const std::string title = "Python virtual environment (" + name + ") in " + project;
        const std::string summary = "A Python virtual environment: the interpreter link and every package installed "
                                    "into it for this project.";
        // The note holds the name of the requirements file found beside the environment. With it
        // the environment counts as something that can be rebuilt; without it the package list
        // exists nowhere else that was found, so regenerates is false. Both cases need a review.
        if (hit.note)
            return {title,
                    summary,
                    "Moved to the Trash. It can be rebuilt by creating a new environment and reinstalling from " +
                        *hit.note +
                        ", but the package versions you have now are not guaranteed to be the same, and anything you "
                        "installed by hand is gone.",
                    "Reinstall with pip/uv from " + *hit.note + ".",
                    ReclaimRisk::review,
                    true};
        return {title,
                summary,
                "Moved to the Trash. No requirements or pyproject file was found beside it, so the list of packages "
                "in it would be lost; check before removing.",
                "No requirements file found; cannot be recreated automatically.",
                ReclaimRisk::review,
                false};
    }
    // For this kind the note is a list of file types such as ".asar, .dmg". Names like "dist" are
    // general and may hold a release worth keeping, hence review and not safe.
    case K::electron:
        return {"Build output (" + name + ") in " + project,
                "Folder “" + name + "” next to package.json containing build output (" + hit.note.value_or("") +
                    "). Often built apps, installers or packed JavaScript.",
                "Moved to the Trash. Running the project's build script recreates it, unless this folder holds a "
                "release you want to keep, or is committed to git.",
                "Recreated by the project's build script (check package.json).",
                ReclaimRisk::review,
                true};
    case K::next:
        return {"Next.js build cache in " + project,
                "Next.js build output and cache (“.next”).",
                "Moved to the Trash. `next dev` or `next build` recreates it.",
                "Recreated by next dev / next build.",
                ReclaimRisk::safe,
                true};
    case K::turbo:
        return {"Turborepo cache in " + project,
                "Turborepo's local task cache (“.turbo”).",
                "Moved to the Trash. Turborepo reruns the cached tasks once and caches them again.",
                "Recreated by turbo.",
                ReclaimRisk::safe,
                true};
    case K::cache:
        return {"Build tool cache (.cache) in " + project,
                "A “.cache” folder next to package.json, used by tools such as Gatsby, Parcel or ESLint.",
                "Moved to the Trash. The tool that wrote it recreates it on its next run.",
                "Recreated by the build tool.",
                ReclaimRisk::safe,
                true};
    }
    // The switch covers the listed kinds; this return serves a value outside them and gives empty
    // texts.
    return {};
}

} // namespace

// The order sets the preference, since scan takes the first name present: a project with both
// requirements.txt and uv.lock is described by requirements.txt.
const std::vector<std::string>& BuildOutputDetector::venvMarkers() {
    static const std::vector<std::string> names{"requirements.txt", "pyproject.toml", "Pipfile.lock",
                                                "poetry.lock",      "uv.lock",        "setup.py"};
    return names;
}

// Written in lower case and without the dot, to match the extension that artifactKinds compares.
// Script and style types are included, so a plain bundled web build qualifies as well as an
// installer.
const std::vector<std::string>& BuildOutputDetector::artifactExts() {
    static const std::vector<std::string> exts{"dmg",      "zip", "pkg", "exe", "asar", "app",  "appimage",
                                               "blockmap", "deb", "rpm", "msi", "tgz",  "snap", "js",
                                               "mjs",      "cjs", "map", "css", "html", "yml"};
    return exts;
}

// Decides whether a folder with a general name looks like build output, by the file types in it
// and one level below. An empty answer means it does not, and a folder that cannot be listed gives
// the same answer. Since the types are held in a set, each appears once and in alphabetical order.
std::vector<std::string> BuildOutputDetector::artifactKinds(const std::string& folder) {
    std::set<std::string> found;
    // Works on names alone, so folders count too: a bundle named "Tool.app" is a folder, yet it
    // adds "app".
    auto note = [&](const std::string& name) {
        std::string ext = platform::lowerExtension(name);
        if (std::find(artifactExts().begin(), artifactExts().end(), ext) != artifactExts().end()) found.insert(ext);
    };
    auto listing = listFolder(folder);
    if (listing.kind != Listing::Kind::listed) return {};
    // The caps of 400 entries here and 100 per subfolder bound the work in huge folders. A type
    // that occurs past them is missed, which is acceptable because one match is enough to qualify
    // the folder.
    for (size_t i = 0; i < listing.names.size() && i < 400; ++i) {
        const std::string& name = listing.names[i];
        note(name);
        const std::string sub = folder + "/" + name;
        // Links are not followed, so files elsewhere cannot make this folder look like build
        // output.
        if (!DevFS::isRealDir(sub)) continue;
        auto inner = listFolder(sub);
        if (inner.kind != Listing::Kind::listed) continue;
        for (size_t k = 0; k < inner.names.size() && k < 100; ++k) note(inner.names[k]);
    }
    return {found.begin(), found.end()};
}

ReclaimCandidate BuildOutputDetector::candidate(const Hit& hit, const std::string& path, const Measure& measure,
                                                const DevRun& run) const {
    Texts texts = textsFor(hit, platform::lastComponent(hit.dir));
    std::vector<std::string> evidence{"Project folder: " + hit.dir};
    auto standard = run.evidence(measure);
    evidence.insert(evidence.end(), standard.begin(), standard.end());
    if (hit.kind == Kind::electron) evidence.push_back("Contains files of type: " + hit.note.value_or(""));
    // The path is part of the id because one project can give several hits of the same kind, for
    // instance "dist" and "out".
    return DevRun::candidate({.id = "build." + std::string(platform::rawValue(hit.kind)) + ":" + path,
                              .title = std::move(texts.title),
                              .summary = std::move(texts.summary),
                              .consequence = std::move(texts.consequence),
                              .paths = {path},
                              .risk = texts.risk,
                              .action = ReclaimAction::moveToTrash,
                              .regenerates = texts.regenerates,
                              .regenNote = std::move(texts.regenNote)},
                             measure, std::move(evidence));
}

DetectorResult BuildOutputDetector::scan(const ReclaimContext& context, const ProgressFn& progress) const {
    DevRun run(context, budget_);
    // At least 1, so that a configured minimum of 0 does not propose empty folders.
    const int64_t threshold = std::max<int64_t>(minBytes_, 1);
    if (progress) progress("Looking for build output in project folders…");
    std::vector<Hit> hits;
    std::vector<std::string> pycaches;

    // Called with a folder and the names in it. It records hits without measuring them and returns
    // the names it claimed; a folder left out of that set is walked into as usual. One folder can
    // match several of the tests below, so they are independent and not a chain of alternatives.
    auto visit = [&](const std::string& dir, const std::set<std::string>& names, int) {
        std::set<std::string> claimed;
        // The name test comes first and avoids touching the disk for folders that are not in the
        // listing. A link or a plain file with a matching name does not count.
        auto realBuild = [&](const std::string& name) {
            return names.count(name) && DevFS::isRealDir(dir + "/" + name);
        };
        // Recording the hit and claiming the name belong together: a hit that was not claimed
        // could be searched again and give nested hits counted twice.
        auto hit = [&](Kind kind, const std::string& name, std::optional<std::string> note = std::nullopt) {
            hits.push_back({kind, dir, name, std::move(note)});
            claimed.insert(name);
        };
        // The manifest has to lie in the same folder, since a name like "target" or "build" alone
        // says nothing about who made it.
        if (names.count("Cargo.toml") && realBuild("target")) hit(Kind::rust, "target");
        if (names.count("Package.swift") && realBuild(".build")) hit(Kind::swiftBuild, ".build");
        if (names.count("build.gradle") || names.count("build.gradle.kts")) {
            if (realBuild("build")) hit(Kind::gradleBuild, "build");
            if (realBuild(".gradle")) hit(Kind::gradleCache, ".gradle");
        }
        // Needs no project file beside it, because the name is Python's own. These are kept apart
        // from the hits as they are often tiny and are judged by their total.
        if (realBuild("__pycache__")) {
            pycaches.push_back(dir + "/__pycache__");
            claimed.insert("__pycache__");
        }
        for (const char* venv : {".venv", "venv"}) {
            // The pyvenv.cfg file is what marks a Python virtual environment; a folder that merely
            // has the name is neither reported nor claimed.
            if (!realBuild(venv) || !DevFS::isRealFile(dir + "/" + venv + "/pyvenv.cfg")) continue;
            std::optional<std::string> marker;
            // No marker found leaves the note empty, which textsFor turns into the warning that
            // the package list would be lost.
            for (const auto& m : venvMarkers())
                if (names.count(m)) {
                    marker = m;
                    break;
                }
            hit(Kind::venv, venv, marker);
        }
        if (names.count("package.json")) {
            for (const char* out : {"dist", "release", "out"}) {
                if (!realBuild(out)) continue;
                auto kinds = artifactKinds(dir + "/" + out);
                if (kinds.empty()) continue; // walked into like any folder
                std::string note;
                // The first type gets a dot and later ones a comma first, so asar and dmg become
                // ".asar, .dmg".
                for (const auto& ext : kinds) note += (note.empty() ? "." : ", .") + ext;
                hit(Kind::electron, out, note);
            }
            if (realBuild(".next")) hit(Kind::next, ".next");
            if (realBuild(".turbo")) hit(Kind::turbo, ".turbo");
            if (realBuild(".cache")) hit(Kind::cache, ".cache");
        }
        return claimed;
    };
    DevWalker walker{run.ctx().home, 8, run.deadline(), run.ctx().cancel, 64, throttleMicros_};
    auto outcome = walker.walk(visit);
    // Folders the walk could not read are passed on to the run, so they are part of its final
    // result.
    run.denied().insert(outcome.denied.begin(), outcome.denied.end());
    // Hits found before the time ran out are kept; the run is marked as stopped and the note says
    // that projects may be missing.
    if (outcome.timedOut) {
        run.markStopped();
        run.notes().push_back(kProjectSearchNote);
    }

    if (progress) progress("Measuring " + std::to_string(hits.size()) + " build folders…");
    std::vector<ReclaimCandidate> candidates;
    // Tells the two reasons for stopping apart: running out of time marks the run as stopped,
    // while a cancel by the user just ends the loop.
    auto stopHere = [&] {
        if (!run.shouldStop()) return false;
        if (!run.ctx().cancelled()) run.markStopped();
        return true;
    };
    for (const auto& hit : hits) {
        if (stopHere()) break;
        const std::string path = hit.dir + "/" + hit.name;
        // Measured once the walk is over, so the time spent on sizes does not shorten the search
        // itself, though both draw on the same deadline.
        Measure m = run.measure(path);
        if (m.bytes >= threshold) candidates.push_back(candidate(hit, path, m, run));
    }

    // A fixed order makes the listed paths independent of the order of the walk, and it also
    // settles which folders are measured first if time runs out.
    std::sort(pycaches.begin(), pycaches.end());
    Measure total;
    std::vector<std::string> counted;
    for (const auto& folder : pycaches) {
        if (stopHere()) break;
        Measure m = run.measure(folder);
        // Empty folders are left out of the paths as well as the total, so the folder count in the
        // text matches what would be cleared.
        if (m.bytes < 1) continue;
        // Saturating addition holds the sum at the limit instead of overflowing, which for signed
        // integers would be undefined behaviour.
        total.bytes = platform::saturatingAdd(total.bytes, m.bytes);
        total.files = platform::saturatingAdd(total.files, m.files);
        // Keeps the latest date of the folders counted; a folder without a date leaves it
        // unchanged.
        if (m.newest && (!total.newest || *m.newest > *total.newest)) total.newest = m.newest;
        counted.push_back(folder);
    }
    // The minimum applies to the sum. With a minimum of 1000 bytes, three folders of 400 make 1200
    // and are proposed together, though none would pass alone. After an early stop, the total
    // covers just the folders in counted.
    if (total.bytes >= threshold) {
        // Taken before counted is moved into the candidate below, after which its size could no
        // longer be relied on.
        const int64_t k = static_cast<int64_t>(counted.size());
        std::vector<std::string> evidence{"Size on disk: " + platform::byteCountFile(total.bytes),
                                          platform::plural(k, "__pycache__ folder") + ", " +
                                              platform::plural(total.files, "file")};
        if (total.newest) evidence.push_back("Newest file modified " + DevFmt::when(*total.newest, run.ctx().now));
        // The id carries no path because there is at most one such candidate per scan. Unlike the
        // other items, its action clears the folders' contents instead of moving them to the
        // Trash, as Python rebuilds them unasked.
        candidates.push_back(DevRun::candidate(
            {.id = "build.pycache",
             .title = "Python bytecode caches (__pycache__)",
             .summary =
                 "Compiled .pyc files Python writes next to your scripts, in " + platform::plural(k, "folder") + ".",
             .consequence = "Python recreates them automatically the next time the code runs; the first run may "
                            "start a little slower.",
             .paths = std::move(counted),
             .risk = ReclaimRisk::safe,
             .action = ReclaimAction::deleteCacheContents,
             .regenerates = true,
             .regenNote = "Recreated by Python on import."},
            total, std::move(evidence)));
    }
    return run.finish(std::move(candidates), true, {});
}

} // namespace orvel::reclaim
