// The search engine's indexing timed as a process (bench/search.sh). This
// program links no picture or PDF decoder, so its start costs what the engine
// needs; PDFs are read by helpers started from search_bench beside it, as the
// app starts its own. Queries are search_query_bench.
//   search_engine_bench index FOLDER DB   one indexing run, recognition off
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/imaging/image_helper.h"
#include "platform/imaging/image_pool.h"
#include "search/search_index.h"
#include "search/vault_indexer.h"

namespace fs = std::filesystem;
using namespace orvel;
using namespace orvel::search;

namespace {

int indexFolder(const std::string& folder, const std::string& db) {
    const fs::path helper = fs::read_symlink("/proc/self/exe").parent_path() / "search_bench";
    platform::imaging::ImagePool pool(platform::imaging::PoolOptions{
        {helper.string(), std::string(platform::imaging::kHelperCommand)}, 0, std::chrono::milliseconds(15000)});
    ExtractionOptions options;
    options.ocr = false;
    VaultIndexer indexer(std::make_shared<SearchIndex>(db), folder, std::vector<std::string>{}, options);
    indexer.setExtract([&pool](const std::string& path, std::string_view ext, int64_t size,
                               const ExtractionOptions& extraction, platform::CancelFlag cancel) {
        return Extractor::extract(path, ext, size, extraction, std::move(cancel), &pool);
    });
    const IndexSummary s = indexer.run();
    std::printf("scanned %d added %d updated %d unchanged %d removed %d skipped %d failed %d\n", s.scanned, s.added,
                s.updated, s.unchanged, s.removed, s.skipped, s.extractionFailures);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    try {
        if (command == "index" && argc == 4) return indexFolder(argv[2], argv[3]);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    std::fprintf(stderr, "usage: search_engine_bench index FOLDER DB\n");
    return 2;
}
