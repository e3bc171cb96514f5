// One query as its own process, as a user's own search tool would run it
// (bench/search.sh): open the index, parse the plain words, print the first
// page with snippets. It links only what a query needs: without the document
// readers' archive and crypto libraries a start costs a few milliseconds less.
//   search_query_bench DB TEXT
#include <chrono>
#include <cstdio>
#include <string>

#include "search/natural_query.h"
#include "search/search_index.h"

using namespace orvel;
using namespace orvel::search;

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: search_query_bench DB TEXT\n");
        return 2;
    }
    try {
        SearchIndex index(argv[1]);
        const auto calendar = platform::LocalCalendar::forLocale();
        const ParsedQuery parsed = NaturalQuery::parse(argv[2], std::chrono::system_clock::now(), calendar);
        const SearchResults results = index.search(parsed.query);
        std::printf("%d results\n", results.total);
        for (const auto& item : results.items)
            std::printf("%s\n  %s\n", item.path.c_str(), item.snippet.plain().c_str());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
