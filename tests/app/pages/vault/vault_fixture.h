/*
 * Sets up an empty vault in a throwaway home and builds models whose dependencies read the
 * fixture's public fields. Settings, journal and chosen folder are callbacks that capture the
 * fixture, so a test can change a field after making the model and the next call sees it. For the
 * same reason the fixture must stay in place and outlive the use of those callbacks. Models made
 * from one fixture share its manifest file and its recording Trash.
 */
#pragma once
// A Vault page model over a temporary home: a vault folder, a manifest file of
// its own and recording stand-ins for the journal, the folder panel and the Trash.
#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include "app/pages/vault/vault_model.h"
#include "support/temp_home.h"
#include "support_qt/qt_wait.h"

namespace orvel::app::test {

class RecordingTrash : public vault::TrashService {
public:
    std::optional<std::string> trash(const platform::JudgedItem& item) override {
        const std::string& path = item.path;
        // Noted before the refusal below, so the list holds attempts: a refused file counts too.
        moved.push_back(path);
        if (path.ends_with("refuse.bin")) throw std::runtime_error("The Trash refused it.");
        ::unlink(path.c_str());
        return "/trash/" + path;
    }
    std::vector<std::string> moved;
};

struct VaultFixture {
    // Must stay the first member, because the two paths below are initialised from it in
    // declaration order.
    orvel::test::TempHome home;
    std::string vault = home.path("Vault");
    std::string manifestPath = home.path("store/orvel-vault-manifest.json");
    std::vector<core::TransferJournalEntry> journal;
    std::optional<std::string> chosenFolder;
    std::shared_ptr<RecordingTrash> trash = std::make_shared<RecordingTrash>();
    core::OrganizerSettings settings;

    VaultFixture() {
        settings.vaultPath = vault;
        ::mkdir(home.home().c_str(), 0700);
        ::mkdir(vault.c_str(), 0700);
    }

    VaultModelDeps deps() {
        VaultModelDeps deps;
        deps.settings = [this] { return settings; };
        deps.store = std::make_shared<vault::VaultManifestStore>(manifestPath, platform::AppPaths::Environment{});
        deps.journal = [this] { return journal; };
        deps.chooseFolder = [this](const std::string&) { return chosenFolder; };
        deps.trash = trash;
        return deps;
    }

    // Waits for the stored manifest to load, so a test never mistakes "not loaded yet" for "no
    // baseline".
    std::shared_ptr<VaultModel> model() {
        auto made = VaultModel::make(deps());
        EXPECT_TRUE(orvel::test::qt::waitUntil([&] { return made->manifestLoaded(); }));
        return made;
    }

    static void idle(VaultModel& model) {
        EXPECT_TRUE(orvel::test::qt::waitUntil([&] { return model.job() == VaultJob::none; }));
    }
};

} // namespace orvel::app::test
