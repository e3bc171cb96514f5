// The Search page over a generated vault in a temporary home, with the real
// index and indexer, in each of its states.
//   search_page_demo --screenshots DIR   one PNG per state
//   search_page_demo                     interactive
#include <utime.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMenu>
#include <QScreen>
#include <QTableView>
#include <QTimer>
#include <QToolButton>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <thread>

#include "app/pages/search/search_page.h"
#include "app/shell/workspace.h"
#include "demo_support.h"
#include "design/palette.h"
#include "design/search_field.h"
#include "design/theme_environment.h"
#include "platform/user_defaults.h"

using namespace orvel;
namespace fs = std::filesystem;

using test::demo::PrintingWorkspace;
using test::demo::spin;

namespace {

// Runs the Search page over a small vault of generated text files, with the home folder moved to a
// temporary place so that settings and index stay out of the real one. The vault and its dates are
// written first, then settings are saved, and only then is a page made. In screenshot mode one
// page is led through its states by its model, with a wait on the model before most pictures;
// otherwise the page is left to the user. The indexer is the real one, wrapped to pause at the
// start.
void write(const std::string& path, const std::string& text) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

void shot(QWidget& widget, const QString& dir, const char* name) {
    test::demo::shot(widget, dir, name, 400);
}

} // namespace

int main(int argc, char** argv) {
    // Read before QApplication is made, since Qt removes the arguments it recognises from argc and
    // argv.
    const bool screenshots = argc == 3 && std::string(argv[1]) == "--screenshots";
    // A fixed folder, wiped at each start, so the first states always begin without settings or an
    // index.
    const std::string work = QDir::tempPath().toStdString() + "/orvel-search-demo";
    fs::remove_all(work);
    // The environment is changed before QApplication and before any settings path is asked for, so
    // both see the temporary home.
    fs::create_directories(work + "/home");
    ::setenv("HOME", (work + "/home").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (work + "/home/.local/share").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (work + "/home/.config").c_str(), 1);
    QApplication application(argc, argv);
    const std::string vault = work + "/home/Vault";
    const char* words[] = {"invoice", "receipt", "garden", "holiday", "budget", "contract", "meeting", "tax"};
    // File 13 becomes "contract notes 13.txt" in the 2023 folder, with invoice number 1013. Each
    // text contains the word "invoice", so a search for it has more than the 50 matches the script
    // waits for below; each of the five years gets 16 files.
    for (int i = 0; i < 80; ++i)
        write(vault + "/Documents/" + std::to_string(2020 + i % 5) + "/" + words[i % 8] + " notes " +
                  std::to_string(i) + ".txt",
              std::string("Notes about the ") + words[(i + 3) % 8] + " and the " + words[i % 8] +
                  " for the year, with the invoice number " + std::to_string(1000 + i) + ".");
    write(vault + "/<i>x.pdf.txt", "a file whose name looks like markup: invoice");
    // Each file dated in the year of its folder.
    for (const auto& entry : fs::recursive_directory_iterator(vault)) {
        const std::string folder = entry.path().parent_path().filename().string();
        // Only files directly in a folder with a four-letter name are dated, which means the year
        // folders. It keeps "Vault" and "Documents" away from stoi, which throws on text without a
        // number.
        if (!entry.is_regular_file() || folder.size() != 4) continue;
        // The middle of June keeps the date in the right year in any time zone.
        const auto when = std::chrono::sys_days(std::chrono::year(std::stoi(folder)) / 6 / 15);
        const time_t seconds = std::chrono::system_clock::to_time_t(when);
        const utimbuf times{seconds, seconds};
        ::utime(entry.path().c_str(), &times);
    }
    PrintingWorkspace workspace;
    const auto settingsFile = core::OrganizerSettings::defaultFileURL();
    auto settings = core::OrganizerSettings::load(settingsFile);
    settings.vaultPath.reset();
    settings.save(settingsFile);

    // Each page gets the real engine; indexing waits a moment first so the skeleton can be seen.
    auto page = [&] {
        auto deps = app::SearchModelDeps::system(workspace, platform::UserDefaults::standard());
        auto real = deps.indexer;
        // Captures the real indexer by value, because this wrapper lives on in the model after the
        // lambda has returned. If the real indexer offers no run, that answer is passed on
        // unchanged.
        deps.indexer = [real](const std::shared_ptr<app::SearchStore>& store,
                              const search::ExtractionOptions& options) -> std::optional<app::IndexRun> {
            auto run = real(store, options);
            if (!run) return run;
            return app::IndexRun(
                [run = *run](const search::VaultIndexer::Progress& progress, platform::CancelFlag cancel) {
                    // One made-up report gives the page something to show during the pause. A
                    // cancel takes effect only once the real run starts, after the sleep.
                    progress({search::IndexProgress::Phase::scanning, 12, 9, 0, "invoice notes 8.txt"});
                    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
                    return run(progress, cancel);
                });
        };
        auto p = std::make_unique<app::SearchPage>(app::SearchModel::make(std::move(deps)), workspace, nullptr);
        design::setEnvironmentPalette(p.get(), design::Palette::light());
        p->resize(1200, 1000);
        p->show();
        return p;
    };

    if (!screenshots) {
        settings.vaultPath = vault;
        settings.save(settingsFile);
        auto p = page();
        return application.exec();
    }
    const QString dir = QString::fromLocal8Bit(argv[2]);
    {
        // This page is destroyed at the end of the block, before the vault is set; the next one
        // starts from the saved settings.
        auto p = page();
        shot(*p, dir, "01-no-vault");
    }
    settings.vaultPath = vault;
    settings.save(settingsFile);
    auto p = page();
    p->model().setText("invoice");
    spin([&] { return p->model().needsIndexPrompt(); });
    shot(*p, dir, "02-index-prompt");
    p->model().setText("");
    p->model().startIndexing();
    // Waits for the start and, below, for the end. Without this first wait, the second could
    // succeed before indexing had begun.
    spin([&] { return p->model().indexing(); });
    shot(*p, dir, "03-indexing-skeleton");
    spin([&] { return !p->model().indexing(); });
    p->model().setNeedsIndexPrompt(false);
    spin([&] { return !p->model().hasSearched(); });
    shot(*p, dir, "04-first-search");
    p->model().setText("invoice from 2022");
    spin([&] { return !p->model().results().empty() && !p->model().searching(); });
    p->model().moveSelection(1);
    p->model().moveSelection(1);
    shot(*p, dir, "05-results");
    p->model().setText("invoice");
    spin([&] { return p->model().total() > 50 && !p->model().searching(); });
    // Asks for more of the same search; the wait below ends once more than 50 results are loaded.
    p->model().search(false);
    spin([&] { return p->model().results().size() > 50 && !p->model().searching(); });
    shot(*p, dir, "06-show-more");
    p->model().setText("<i>x");
    spin([&] { return p->model().results().size() == 1 && !p->model().searching(); });
    shot(*p, dir, "07-markup-name");
    // The vault holds only text files, so the photo filter and a word found in none of them leave
    // no results.
    p->model().toggle(core::CatalogKind::photo);
    p->model().setText("zebra");
    spin([&] { return p->model().hasSearched() && p->model().results().empty() && !p->model().searching(); }, 3000);
    shot(*p, dir, "08-no-results");
    // A result made by hand for a file that was never written, so opening it has to fail.
    search::SearchResult gone;
    gone.path = vault + "/Documents/deleted.txt";
    gone.name = "deleted.txt";
    p->model().open(gone);
    shot(*p, dir, "09-error");
    p->model().clearFilters();
    p->model().setText("receipt pdf");
    spin([&] { return !p->model().searching() && !p->model().recognized().empty(); }, 3000);
    // The timer is set before the menu opens because showMenu() does not return until the menu is
    // closed. The callback takes the picture and then closes the menu, which lets main() finish.
    QTimer::singleShot(500, [&] {
        QApplication::primaryScreen()->grabWindow(0).save(dir + "/10-kind-menu.png");
        std::cout << "10-kind-menu\n";
        if (auto* menu = p->kindMenu()->menu()) menu->close();
    });
    p->kindMenu()->showMenu();
    return 0;
}
