/*
 * Runs the Vault page's long work and keeps the state the page shows. A public call on the main
 * thread copies its inputs into a worker lambda, the worker returns an Outcome, and a second
 * lambda stores that back on the main thread through assign, which emits changed() only when a
 * value differs. Baseline, seeding and check share job_, task_ and feed_, so one of them runs at a
 * time; the scan has its own flag and can run beside them. Settings are read once, in the
 * constructor, so a later edit of the settings file doesn't reach a living model.
 */
#include "app/pages/vault/vault_model.h"

#include "platform/formatters.h"
#include "platform/paths.h"
#include "vault/vault_error.h"
#include "vault/vault_manifest_builder.h"

namespace orvel::app {

QString vaultTabLabel(VaultTab tab) {
    return tab == VaultTab::health ? QStringLiteral("Health") : QStringLiteral("Large files");
}

QString checkModeLabel(CheckMode mode) {
    return mode == CheckMode::sample ? QStringLiteral("Sample 5%") : QStringLiteral("Full");
}

QString largeModeLabel(LargeMode mode) {
    return mode == LargeMode::biggest ? QStringLiteral("Biggest") : QStringLiteral("Not opened in a while");
}

// now, hidden and beforeHash stay empty here, and now() falls back to the system clock. The
// journal lambda keeps a reference to transfers, so the journal must outlive the model and its
// running workers.
VaultModelDeps VaultModelDeps::system(core::TransferJournal& transfers,
                                      std::function<std::optional<std::string>(const std::string&)> chooseFolder) {
    VaultModelDeps deps;
    deps.settings = [] { return core::OrganizerSettings::load(core::OrganizerSettings::defaultFileURL()); };
    deps.store = std::make_shared<vault::VaultManifestStore>();
    deps.journal = [&transfers] { return transfers.all(); };
    deps.chooseFolder = std::move(chooseFolder);
    deps.trash = std::make_shared<vault::SystemTrash>();
    return deps;
}

namespace {

std::string grouped(int64_t value) {
    return platform::groupedInteger(value);
}

// Large-file scans run one at a time, beside the other work.
platform::WorkerPool* scanPool() {
    // Created on first use and never deleted, so program exit runs no destructor for it.
    static auto* pool = new platform::WorkerPool(1);
    return pool;
}

// Adds up the sizes recorded in the manifest, not those on disk: entries of 1,000 and 500 bytes
// give 1,500, and no manifest gives 0.
int64_t sizeOf(const std::optional<vault::VaultManifestFile>& manifest) {
    int64_t total = 0;
    if (manifest)
        for (const auto& [key, entry] : manifest->entries) total += entry.size;
    return total;
}

} // namespace

template <class Work, class Store>
void VaultModel::runPinned(Work work, Store store, platform::WorkerPool* pool) {
    // Held before the work is queued, because the lambda below carries a bare this and relies on
    // the pin to keep the model alive until store has run.
    pin_.hold();
    runInBackground(
        this, std::move(work),
        [this, store = std::move(store)](auto outcome) mutable {
            store(std::move(outcome));
            pin_.release(); // last: it may destroy the model
        },
        pool);
}

template <class Work, class Store>
void VaultModel::runJob(Work work, Store store) {
    // The order matters: the outcome is stored while job_ still blocks a new job, then the feed is
    // ended before progress is cleared, so that a late event can't put old progress back on show.
    runPinned(std::move(work), [this, store = std::move(store)](auto outcome) mutable {
        store(std::move(outcome));
        if (feed_) feed_->end();
        assign(job_, VaultJob::none);
        setProgress(std::nullopt);
    });
}

std::shared_ptr<VaultModel> VaultModel::make(VaultModelDeps deps) {
    // The constructor is private, so make_shared can't be used. The pin is bound once a shared_ptr
    // owns the model, which is why the first load starts here and not in the constructor.
    std::shared_ptr<VaultModel> model(new VaultModel(std::move(deps)));
    model->pin_.bind(model);
    // The manifest may hold 200,000 entries: read it off the main thread.
    model->runPinned([store = model->store_] { return store->load(); },
                     [raw = model.get()](std::optional<vault::VaultManifestFile> manifest) {
                         // Set directly, without assign, hence the explicit changed() below. When
                         // there is no manifest file, setManifest changes nothing and emits
                         // nothing, yet the page must still learn that loading is over.
                         raw->loaded_ = true;
                         raw->setManifest(std::move(manifest));
                         emit raw->changed();
                     });
    return model;
}

// deps_ is declared before settings_ and store_, so it is filled first. The other initialisers
// must read deps_, not the deps parameter, which has been moved from by then.
VaultModel::VaultModel(VaultModelDeps deps)
    : deps_(std::move(deps)), settings_(deps_.settings ? deps_.settings() : core::OrganizerSettings{}),
      store_(deps_.store) {
    // Large-file scans start at the vault itself. Without a configured vault the folder is empty,
    // and scan() does nothing until one is chosen.
    folder_ = settings_.vaultPath.value_or(std::string());
}

vault::TimePoint VaultModel::now() const {
    return deps_.now ? deps_.now() : std::chrono::system_clock::now();
}

// The shared empty vector lets this return a reference even without a result. Otherwise the
// reference points into result_, so don't keep it across a change of result. Switching largeMode_
// picks the other list of the same result and starts no scan.
const std::vector<vault::LargeFileItem>& VaultModel::items() const {
    static const std::vector<vault::LargeFileItem> none;
    if (!result_) return none;
    return largeMode_ == LargeMode::notAccessed ? result_->notAccessed : result_->biggest;
}

void VaultModel::setTab(VaultTab tab) {
    assign(tab_, tab);
}
void VaultModel::setCheckMode(CheckMode mode) {
    assign(checkMode_, mode);
}
void VaultModel::setLargeMode(LargeMode mode) {
    assign(largeMode_, mode);
}
// Top N, kind, minimum size and age are only stored here. The next scan() reads them; the result
// on show stays as it is.
void VaultModel::setTopN(int value) {
    assign(topN_, value);
}
void VaultModel::setKind(std::optional<core::CatalogKind> kind) {
    assign(kind_, kind);
}
void VaultModel::setMinMB(int value) {
    assign(minMB_, value);
}
void VaultModel::setOlderThanDays(int value) {
    assign(olderThanDays_, value);
}
// Paths are not checked against the list here; requestTrash() drops those that items() doesn't
// contain.
void VaultModel::setSelected(std::set<std::string> paths) {
    assign(selected_, std::move(paths));
}
void VaultModel::clearMessage() {
    assign(message_, std::optional<std::string>());
}
void VaultModel::clearError() {
    assign(error_, std::optional<std::string>());
}
void VaultModel::clearReceipt() {
    assign(trashReceipt_, std::vector<vault::TrashOutcome>());
}
void VaultModel::clearPendingTrash() {
    assign(pendingTrash_, std::optional<vault::VaultActions::TrashRequest>());
}

// The total is worked out from manifest_, so the manifest has to be assigned first. Go through
// this method whenever the manifest changes, or totalBytes_ goes stale.
void VaultModel::setManifest(std::optional<vault::VaultManifestFile> manifest) {
    assign(manifest_, std::move(manifest));
    assign(totalBytes_, sizeOf(manifest_));
}

// Call it after startJob, which resets feed_. The sink holds its own copy of the feed, so the
// worker never touches the feed_ member, which belongs to the main thread.
vault::ProgressSink VaultModel::handBack() {
    feed_.emplace(this,
                  [](VaultModel& model, vault::VaultProgress progress) { model.setProgress(std::move(progress)); });
    return [feed = *feed_](const vault::VaultProgress& progress) { feed.publish(progress); };
}

void VaultModel::startJob(VaultJob job, bool clearProgress) {
    feed_.reset();
    assign(job_, job);
    if (clearProgress) setProgress(std::nullopt);
    assign(error_, std::optional<std::string>());
    assign(message_, std::optional<std::string>());
    // Each job gets a fresh flag, because one cancelled earlier would stop the next job too.
    // Workers must copy task_ after this point, or cancel() would act on a different flag.
    task_ = platform::CancelFlag::make();
}

void VaultModel::createBaseline() {
    // A call during another job is dropped silently, not queued.
    if (job_ != VaultJob::none) return;
    if (!settings_.vaultPath) {
        assign(error_, std::optional<std::string>(vault::VaultError::noVaultConfigured().what()));
        return;
    }
    startJob(VaultJob::baseline, true);

    vault::VaultManifestBuilder::BaselineOptions options;
    options.cap = kCap;
    options.bytesPerSecond = kBytesPerSecond;
    options.progressInterval = kProgressInterval;
    options.progress = handBack();
    options.cancel = task_;
    options.now = deps_.now;
    options.hidden = deps_.hidden;
    options.beforeHash = deps_.beforeHash;
    struct Outcome {
        std::optional<vault::BaselineResult> result;
        bool saved = false;
        bool cancelled = false;
        std::optional<std::string> error;
    };
    // The worker gets copies of the root, the protected paths and the options, so it reads no
    // member of the model while the main thread may change it.
    runJob(
        [store = store_, root = *settings_.vaultPath, protectedPaths = settings_.protectedPaths, options] {
            Outcome outcome;
            try {
                outcome.result = vault::VaultManifestBuilder::baseline(root, protectedPaths, options);
                // Saved on the worker, before the outcome travels back, so the file doesn't depend
                // on the page still being open.
                outcome.saved = store->save(outcome.result->manifest);
            } catch (const platform::Cancelled&) {
                // Caught ahead of the general handler so that a cancel gets its own message and
                // doesn't show as an error.
                outcome.cancelled = true;
            } catch (const std::exception& error) {
                outcome.error = error.what();
            }
            return outcome;
        },
        [this](Outcome outcome) {
            // The result is tested first on purpose. If save throws, result is already set and
            // saved is still false, so the new baseline is kept in memory and reported as unsaved.
            if (outcome.result) {
                const vault::BaselineResult& result = *outcome.result;
                setManifest(result.manifest);
                // The old report was made against the previous baseline, so it no longer applies.
                assign(report_, std::optional<vault::VaultCheckReport>());
                if (!outcome.saved) {
                    // Kept in memory, so a check can still run against it.
                    assign(error_, std::optional<std::string>("Couldn't save the baseline."));
                } else {
                    // With 120 entries and 3 unreadable files the text reads "Baseline created for
                    // 120 files. 3 could not be read or changed while reading, and were left out."
                    std::string text = "Baseline created for " +
                                       grouped(static_cast<int64_t>(result.manifest.entries.size())) + " files.";
                    if (!result.unreadable.empty())
                        text += " " + grouped(static_cast<int64_t>(result.unreadable.size())) +
                                " could not be read or changed while reading, and were left out.";
                    if (result.manifest.truncated)
                        text += " The vault has more files than the limit, so only part of it is covered.";
                    assign(message_, std::optional<std::string>(text));
                }
            } else if (outcome.cancelled) {
                assign(message_, std::optional<std::string>("Cancelled. The previous baseline (if any) is unchanged."));
            } else {
                assign(error_, outcome.error);
            }
        });
}

void VaultModel::addCopiedFiles() {
    // Seeding extends an existing baseline, so it needs one in memory. It runs under
    // VaultJob::baseline and passes no progress sink.
    if (job_ != VaultJob::none || !manifest_) return;
    startJob(VaultJob::baseline, false);
    struct Outcome {
        std::optional<vault::VaultManifestFile> manifest;
        int added = 0;
        bool saved = false;
        bool cancelled = false;
        std::optional<std::string> error;
    };
    runJob(
        [store = store_, manifest = *manifest_, journal = deps_.journal, protectedPaths = settings_.protectedPaths,
         cancel = task_, now = deps_.now] {
            Outcome outcome;
            std::vector<core::TransferJournalEntry> entries;
            try {
                // The journal is read on the worker. If that fails, the outcome goes back with the
                // error and the manifest is not touched.
                if (journal) entries = journal();
            } catch (const std::exception& error) {
                outcome.error = error.what();
                return outcome;
            }
            try {
                vault::SeedResult seeded =
                    vault::VaultManifestBuilder::seed(manifest, entries, protectedPaths, kCap, cancel, now);
                // Applied to the file as it is now, so a check or accept written meanwhile stays.
                auto applied = store->addMissing(manifest.root, manifest.createdAt, seeded.addedEntries, kCap);
                // Three cases: the entries were applied to the file on disk; or they weren't and a
                // manifest is there, which is then shown unchanged; or there is no manifest to
                // load, and the seeded copy is saved whole.
                if (applied.manifest) {
                    outcome = {std::move(applied.manifest), applied.added, applied.saved, false, std::nullopt};
                } else if (auto onDisk = store->load()) {
                    outcome = {std::move(onDisk), 0, false, false, std::nullopt}; // another baseline replaced this one
                } else {
                    // Save before the move below: afterwards seeded.manifest no longer holds its
                    // entries.
                    outcome.saved = store->save(seeded.manifest);
                    outcome.added = seeded.added;
                    outcome.manifest = std::move(seeded.manifest);
                }
            } catch (const platform::Cancelled&) {
                outcome.cancelled = true;
            }
            return outcome;
        },
        [this](Outcome outcome) {
            if (outcome.cancelled) {
                assign(message_, std::optional<std::string>("Cancelled."));
            } else if (outcome.error) {
                assign(error_, outcome.error);
            } else {
                setManifest(std::move(outcome.manifest));
                // This also covers the case where another baseline was found on disk: saved is
                // false then, so the page shows that baseline together with this error.
                if (!outcome.saved)
                    assign(error_, std::optional<std::string>("Couldn't save the added files."));
                else if (outcome.added != 0)
                    assign(message_, std::optional<std::string>("Added " + grouped(outcome.added) +
                                                                " files Orvel copied. Their fingerprints are taken "
                                                                "from now, since the journal stores no hash."));
                else
                    assign(message_, std::optional<std::string>("No further copied files were found that are still "
                                                                "exactly as Orvel copied them."));
            }
        });
}

void VaultModel::check() {
    if (job_ != VaultJob::none) return;
    // The copy in memory comes first, so a baseline that couldn't be saved can still be checked.
    // The load covers a check asked for before the first load has finished.
    std::optional<vault::VaultManifestFile> manifest = manifest_ ? manifest_ : store_->load();
    if (!manifest) {
        assign(error_, std::optional<std::string>(vault::VaultError::noBaseline().what()));
        return;
    }
    startJob(VaultJob::check, true);

    vault::VaultChecker checker;
    checker.manifest = std::move(*manifest);
    checker.protectedPaths = settings_.protectedPaths;
    checker.bytesPerSecond = kBytesPerSecond;
    checker.hidden = deps_.hidden;
    checker.now = deps_.now;
    // 0.05 is the 5% that checkModeLabel names; change the two together.
    const double fraction = checkMode_ == CheckMode::sample ? 0.05 : 1.0;
    struct Outcome {
        std::optional<vault::VaultCheckReport> report;
        bool recorded = false;
        std::optional<vault::VaultManifestFile> manifest;
        bool cancelled = false;
        std::optional<std::string> error;
    };
    runJob(
        [store = store_, checker = std::move(checker), fraction, sink = handBack(), cancel = task_] {
            Outcome outcome;
            try {
                outcome.report = checker.check(fraction, kProgressInterval, sink, cancel);
                outcome.recorded = store->recordCheck(outcome.report->summary());
                // Read back after recordCheck, so the model takes over the manifest as the file
                // now has it and not the copy the checker worked from.
                outcome.manifest = store->load();
            } catch (const platform::Cancelled&) {
                outcome.cancelled = true;
            } catch (const std::exception& error) {
                outcome.error = error.what();
            }
            return outcome;
        },
        [this](Outcome outcome) {
            if (outcome.report) {
                assign(report_, std::move(outcome.report));
                setManifest(std::move(outcome.manifest));
                if (!outcome.recorded) assign(error_, std::optional<std::string>("Couldn't save the check's summary."));
            } else if (outcome.cancelled) {
                assign(message_, std::optional<std::string>("Check cancelled."));
            } else {
                assign(error_, outcome.error);
            }
        });
}

// Only asks the job to stop. job_ stays set until the worker has returned and runJob has stored
// its outcome. A large-file scan doesn't get this flag and runs on.
void VaultModel::cancel() {
    task_.cancel();
}

void VaultModel::accept(const vault::VaultIssue& issue) {
    struct Outcome {
        std::vector<std::string> notAccepted;
        std::optional<vault::VaultManifestFile> manifest;
    };
    // The issue is copied into the lambdas, since the caller's reference may point into report_,
    // which can be replaced before the worker is done.
    runPinned(
        [store = store_, relative = issue.relativePath] {
            Outcome outcome;
            outcome.notAccepted = store->accept({relative});
            outcome.manifest = store->load();
            return outcome;
        },
        [this, issue](Outcome outcome) {
            setManifest(std::move(outcome.manifest));
            if (!outcome.notAccepted.empty()) {
                assign(error_, std::optional<std::string>("Could not read " + issue.relativePath + "."));
            } else if (report_) {
                // Edited as a copy, because assign compares old and new: changing report_ in place
                // would emit no changed(), and the finding would stay on show.
                auto report = *report_;
                const std::string id = issue.id();
                std::erase_if(report.issues, [&](const vault::VaultIssue& one) { return one.id() == id; });
                assign(report_, std::optional<vault::VaultCheckReport>(std::move(report)));
            }
        });
}

void VaultModel::scan() {
    // One scan at a time. The last result stays until the new one arrives, and also when the scan
    // fails; only the selection is cleared at once.
    if (scanning_ || folder_.empty()) return;
    assign(scanning_, true);
    assign(error_, std::optional<std::string>());
    assign(selected_, std::set<std::string>());
    vault::LargeFileOptions options;
    options.topN = topN_;
    if (kind_) options.kinds = std::set<core::CatalogKind>{*kind_};
    // Widened before the multiplication: 3,000 MB is 3,000,000,000 bytes, more than a 32-bit int
    // holds.
    options.minBytes = int64_t{minMB_} * 1'000'000; // the MB every size is shown in
    if (largeMode_ == LargeMode::notAccessed) options.notAccessedDays = olderThanDays_;
    struct Outcome {
        std::optional<vault::LargeFileResult> result;
        std::optional<std::string> error;
    };
    // The time is taken here, at the request, so waiting for the scan thread doesn't shift the age
    // limit.
    runPinned(
        [folder = folder_, protectedPaths = settings_.protectedPaths, options, now = now()] {
            Outcome outcome;
            try {
                outcome.result = vault::LargeFileFinder::find(folder, protectedPaths, options, now);
            } catch (const std::exception& error) {
                outcome.error = error.what();
            }
            return outcome;
        },
        [this](Outcome outcome) {
            if (outcome.result)
                assign(result_, std::move(outcome.result));
            else
                assign(error_, outcome.error);
            // Cleared on success and failure alike; left set, it would block every later scan.
            assign(scanning_, false);
        },
        scanPool());
}

void VaultModel::chooseFolder() {
    if (!deps_.chooseFolder) return;
    const auto chosen = deps_.chooseFolder(folder_);
    // No choice keeps the folder, the result and the selection. A new folder drops the last two,
    // as they belong to the old one.
    if (!chosen) return;
    assign(folder_, *chosen);
    assign(result_, std::optional<vault::LargeFileResult>());
    assign(selected_, std::set<std::string>());
}

// Builds the request in list order from paths both listed and selected: a list of A, B, C with C,
// A and X selected gives A, C. Nothing moves yet; the page asks for confirmation when
// pendingTrash_ is set.
void VaultModel::requestTrash() {
    vault::VaultActions::TrashRequest request;
    for (const auto& item : items())
        if (selected_.contains(item.path)) request.paths.push_back(item.path);
    if (request.paths.empty()) return;
    assign(pendingTrash_, std::optional<vault::VaultActions::TrashRequest>(std::move(request)));
}

void VaultModel::confirmTrash(vault::VaultActions::TrashRequest request) {
    // Taken by value: the caller may pass the pending request this call clears.
    clearPendingTrash();
    struct Outcome {
        std::vector<vault::TrashOutcome> outcomes;
        std::set<std::string> moved;
        // Set when moved files were in the baseline.
        std::optional<bool> forgot;
        std::optional<vault::VaultManifestFile> manifest;
    };
    // Copied on the main thread, as the worker must not read manifest_.
    std::optional<std::string> root;
    if (manifest_) root = manifest_->root;
    // Moving to the Trash writes and syncs files: off the main thread, with the baseline update.
    runPinned(
        [trash = deps_.trash, store = store_, request = std::move(request), protectedPaths = settings_.protectedPaths,
         root] {
            Outcome outcome;
            if (trash) outcome.outcomes = vault::VaultActions::trash(request, protectedPaths, *trash);
            for (const auto& one : outcome.outcomes)
                if (!one.error) outcome.moved.insert(one.path);
            // Returning with forgot empty tells the store step below to leave the manifest alone.
            if (!root) return outcome;
            const std::string prefix = root->ends_with('/') ? *root : *root + "/";
            std::vector<std::string> relative;
            for (const auto& path : outcome.moved) {
                if (path == *root)
                    relative.emplace_back();
                else if (path.starts_with(prefix))
                    relative.push_back(path.substr(prefix.size()));
            }
            if (relative.empty()) return outcome;
            outcome.forgot = store->forget(relative);
            outcome.manifest = store->load();
            return outcome;
        },
        [this](Outcome outcome) {
            // The receipt takes every outcome, failed moves included.
            assign(trashReceipt_, std::move(outcome.outcomes));
            if (outcome.forgot) {
                setManifest(std::move(outcome.manifest));
                if (!*outcome.forgot)
                    assign(error_, std::optional<std::string>("Couldn't remove the moved files from the baseline."));
            }
            const auto& moved = outcome.moved;
            // Moved files leave both lists, so switching the mode doesn't bring them back, and no
            // new scan is needed.
            if (result_ && !moved.empty()) {
                auto result = *result_;
                const auto gone = [&](const vault::LargeFileItem& item) { return moved.contains(item.path); };
                std::erase_if(result.biggest, gone);
                std::erase_if(result.notAccessed, gone);
                assign(result_, std::optional<vault::LargeFileResult>(std::move(result)));
            }
            // Only moved paths are deselected; a file that failed to move stays selected for
            // another try.
            auto selected = selected_;
            for (const auto& path : moved) selected.erase(path);
            assign(selected_, std::move(selected));
        });
}

} // namespace orvel::app
