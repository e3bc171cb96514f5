// The search engine beside the tools a user would reach for (bench/search.sh).
//   search_bench generate FOLDER TEXTS PDFS DOCX IMAGES   a corpus of generated documents
//   search_bench pdf FILE...                              PDF text through the helpers
//   search_bench ocr FILE...                              text recognition through the helpers
//   search_bench latency DB ROWS                          in-process search p50/p95 by prefix length
//   search_bench long FOLDER                              long bodies: one 200 KB file of one repeated
//                                                         word, 60 files of 200 KB of English
//   search_bench longsearch FOLDER DB QUERY...            over long bodies: each query's p50/p95, how
//                                                         soon a replaced search stops, and writes
//                                                         timed alone and beside searches
//   search_bench classes DB                               over an indexed corpus: p50/p95 per query
//                                                         class, alone and while a writer rewrites rows
// It is also the image helper of search_engine_bench (indexing).
#include <sys/resource.h>
#include <sys/stat.h>
#include <utime.h>

#include <zip.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "platform/cancel_flag.h"
#include "platform/imaging/image_helper.h"
#include "platform/imaging/image_pool.h"
#include "search/extractor.h"
#include "search/search_index.h"
#include "search/vault_indexer.h"
#include "support_images/test_documents.h"
#include "support_images/test_images.h"

namespace fs = std::filesystem;
using namespace orvel;
using namespace orvel::search;

namespace {

// Pseudo-words with a few real ones that the queries ask for.
class Words {
public:
    // The seed steers only the picks; the vocabulary is the same for any seed, so the query side
    // can name words that generate() wrote. It holds 4,000 made-up words and then ten real ones at
    // 4000 to 4009.
    explicit Words(unsigned seed) : random_(seed) {
        const char* syllables[] = {"ka", "lo", "mi", "ne", "su", "ta", "ri", "po", "de", "va", "qu", "zen"};
        for (int i = 0; i < 4000; ++i) {
            std::string word;
            const int parts = 2 + i % 3;
            // Two to four syllables by i % 3, then i % 97 as a suffix: i = 0 takes syllables 0 and
            // 5 and gives "kata0", i = 1 takes 7, 0 and 5 and gives "pokata1".
            for (int p = 0; p < parts; ++p) word += syllables[(i * 7 + p * 5 + i / 12) % 12];
            vocabulary_.push_back(word + std::to_string(i % 97));
        }
        for (const char* real :
             {"invoice", "receipt", "contract", "holiday", "budget", "tax", "report", "meeting", "garden", "insurance"})
            vocabulary_.push_back(real);
    }
    std::string text(int count) {
        std::string out;
        for (int i = 0; i < count; ++i) {
            out += vocabulary_[pick(vocabulary_.size())];
            out += (i % 12 == 11) ? "\n" : " ";
        }
        return out;
    }
    // Both ends of the distribution are included, hence n - 1; n must be at least 1, as 0 would
    // wrap. Each call moves the generator on, so an added pick changes the text drawn after it.
    size_t pick(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(random_); }
    const std::string& word(size_t i) const { return vocabulary_[i % vocabulary_.size()]; }

private:
    std::mt19937 random_;
    std::vector<std::string> vocabulary_;
};

void write(const std::string& path, const std::string& bytes) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// Files dated across seven years, so date filters select something.
void age(const std::string& path, size_t i) {
    // A fixed spread from the file's number, so a corpus made again gets the same dates. File 0
    // gets the base time, file 1 lands 14,435,761 s later, about 167 days, and the remainder keeps
    // every offset under 220,000,000 s, just under seven years.
    const time_t when = 1546300800 + time_t(uint64_t(i) * 2654435761u % 220000000u);
    const utimbuf times{when, when};
    ::utime(path.c_str(), &times);
}

// Writes the two parts of a minimal Word file. The text goes into the XML as it is, so it must
// hold no markup characters such as & or <; Words::text() yields only letters, digits, spaces and
// line breaks.
void docx(const std::string& path, const std::string& text) {
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><w:document xmlns:w=\"http://schemas.openxmlformats.org/"
        "wordprocessingml/2006/main\"><w:body>";
    size_t start = 0;
    // One paragraph per line. A last line without a break runs to the end of the text, and start
    // then passes size() and ends the loop; a break at the very end adds no empty paragraph.
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        xml += "<w:p><w:r><w:t>" + text.substr(start, end - start) + "</w:t></w:r></w:p>";
        start = end + 1;
    }
    xml += "</w:body></w:document>";
    const std::string types =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/"
        "content-types\"><Default Extension=\"xml\" ContentType=\"application/xml\"/><Override "
        "PartName=\"/word/document.xml\" ContentType=\"application/"
        "vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/></Types>";
    fs::create_directories(fs::path(path).parent_path());
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive) throw std::runtime_error("zip_open " + path);
    // Both pairs must have the same type for the list to be deduced; xml is not const, so its
    // address is cast to match &types.
    for (const auto& [name, body] : {std::pair{"[Content_Types].xml", &types},
                                     std::pair{"word/document.xml", static_cast<const std::string*>(&xml)}}) {
        // The 0 tells libzip not to free the buffer. It does not copy it either: zip_close() reads
        // it, so xml and types must outlive that call.
        zip_source_t* source = zip_source_buffer(archive, body->data(), body->size(), 0);
        zip_file_add(archive, name, source, ZIP_FL_ENC_UTF_8);
    }
    zip_close(archive);
}

std::string picture(const std::string& words) {
    // Width grows with the text: the 17 characters of "INVOICE 1000 PAID" give 40 + 408 = 448
    // pixels.
    cv::Mat canvas(120, 40 + 24 * int(words.size()), CV_8UC1, cv::Scalar(255));
    cv::putText(canvas, words, {20, 80}, cv::FONT_HERSHEY_SIMPLEX, 1.4, cv::Scalar(0), 3, cv::LINE_AA);
    return test::images::png(canvas.cols, canvas.rows, [&](int x, int y) {
        const uint8_t v = canvas.at<uint8_t>(y, x);
        return test::images::Rgba{v, v, v, 255};
    });
}

int generate(const std::string& folder, int texts, int pdfs, int docs, int images) {
    Words words(7);
    // Counts files of all kinds together, so no number is used twice across the loops. place()
    // reads it by reference: with n at 45 it gives group5/sub3/doc45.
    size_t n = 0;
    const auto place = [&](const std::string& ext) {
        return folder + "/group" + std::to_string(n % 40) + "/sub" + std::to_string(n % 7) + "/doc" +
               std::to_string(n) + "." + ext;
    };
    for (int i = 0; i < texts; ++i, ++n) {
        const std::string path = place(i % 3 == 0 ? "md" : "txt");
        write(path, words.text(150 + int(words.pick(600))));
        age(path, n);
    }
    for (int i = 0; i < pdfs; ++i, ++n) {
        std::vector<std::string> pages;
        // One to three pages. The limit is drawn again at each test: the first passes with any
        // draw, and p = 3 fails with any.
        for (int p = 0; p < 1 + int(words.pick(3)); ++p) pages.push_back(words.text(300));
        const std::string path = place("pdf");
        write(path, test::documents::pdf(pages));
        age(path, n);
    }
    for (int i = 0; i < docs; ++i, ++n) {
        const std::string path = place("docx");
        docx(path, words.text(400));
        age(path, n);
    }
    for (int i = 0; i < images; ++i, ++n) {
        const std::string path = folder + "/images/scan" + std::to_string(i) + ".png";
        write(path, picture("INVOICE " + std::to_string(1000 + i) + " PAID"));
    }
    std::printf("generated %zu files in %s\n", n, folder.c_str());
    return 0;
}

// Runs each file from argv[2] on through one shared pool. A file that gives no result is counted
// and the loop goes on; failures show in the printed line, and the exit code stays 0.
int helperText(bool recognize, int argc, char** argv) {
    auto& pool = platform::imaging::ImagePool::shared();
    size_t bytes = 0, failures = 0;
    for (int i = 2; i < argc; ++i) {
        const auto text =
            recognize ? Extractor::ocr(argv[i], 204800, {}, &pool) : Extractor::pdf(argv[i], 300, 204800, {}, &pool);
        if (text)
            bytes += text->size();
        else
            ++failures;
    }
    std::printf("%zu bytes of text, %zu failures\n", bytes, failures);
    return 0;
}

// User and system time of the whole process, every thread included. Helper processes are not in
// it, as RUSAGE_SELF leaves children out.
double cpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The calling thread alone, so a reader or writer working beside it does not add to the figure.
// RUSAGE_THREAD is specific to Linux.
double threadCpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_THREAD, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

int latency(const std::string& db, int rows) {
    SearchIndex index(db);
    Words words(11);
    // An index that already has rows is topped up, not rebuilt: with 300 stored and 1,000 asked,
    // f300 to f999 are added. One that already has enough is searched as it is.
    const auto have = index.stats().fileCount;
    for (int i = have; i < rows; ++i)
        index.upsert("/bench/rows/f" + std::to_string(i) + ".txt", "/bench", 100, 1600000000.0 + i, words.text(60),
                     false, std::chrono::system_clock::now());
    std::printf("%d rows\n", index.stats().fileCount);
    for (const int length : {1, 3}) {
        std::vector<double> times;
        const double cpuBefore = cpuSeconds();
        const auto wallBefore = std::chrono::steady_clock::now();
        // 26 letters by four rounds make 104 searches per length. Length 1 repeats the letter four
        // times; length 3 adds a vowel by round and a consonant by letter and round, so 'a' gives
        // "aas" and then "aet".
        for (char a = 'a'; a <= 'z'; ++a)
            for (int round = 0; round < 4; ++round) {
                std::string prefix(1, a);
                if (length == 3) prefix += std::string{"aeiou"[round], "nrstl"[(a + round) % 5]};
                const auto started = std::chrono::steady_clock::now();
                index.search(SearchQuery{.text = prefix});
                times.push_back(
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count());
            }
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();
        std::sort(times.begin(), times.end());
        std::printf("prefix of %d letter(s): p50 %.2f ms, p95 %.2f ms over %zu searches (wall %.2f s, CPU %.2f s)\n",
                    length, times[times.size() / 2], times[times.size() * 95 / 100], times.size(), wall,
                    cpuSeconds() - cpuBefore);
    }
    return 0;
}

// English sentences from the licence texts every Debian system ships, shuffled.
std::vector<std::string> englishSentences() {
    std::vector<std::string> sentences;
    for (const auto& entry : fs::directory_iterator("/usr/share/common-licenses")) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path());
        std::string text((std::istreambuf_iterator<char>(in)), {}), sentence;
        for (char c : text) {
            sentence += c == '\n' ? ' ' : c;
            // A full stop closes a sentence only past 20 characters, so a bare "1." stays joined
            // to the words after it. Text after a file's last such stop is dropped.
            if (c == '.' && sentence.size() > 20) {
                sentences.push_back(sentence);
                sentence.clear();
            }
        }
    }
    return sentences;
}

int generateLong(const std::string& folder) {
    constexpr size_t kBytes = 200 * 1000;
    // 50,000 times the four bytes "tea " fill the 200,000 exactly.
    std::string repeated;
    while (repeated.size() + 4 <= kBytes) repeated += "tea ";
    write(folder + "/repeated.txt", repeated);
    auto sentences = englishSentences();
    // An empty list would make the % in the fill loop below divide by zero.
    if (sentences.empty()) throw std::runtime_error("no English text in /usr/share/common-licenses");
    std::mt19937 random(3);
    for (int i = 0; i < 60; ++i) {
        std::shuffle(sentences.begin(), sentences.end(), random);
        std::string text;
        // Starts over at the first sentence when the list runs out; the cut below then makes every
        // body exactly 200,000 bytes, even in mid-word.
        for (size_t k = 0; text.size() < kBytes; k = (k + 1) % sentences.size()) text += sentences[k];
        text.resize(kBytes);
        write(folder + "/english/e" + std::to_string(i) + ".txt", text);
    }
    std::printf("generated 61 files of %zu bytes in %s\n", kBytes, folder.c_str());
    return 0;
}

double milliseconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// Sorts a copy, so the caller's order stays. values must not be empty. The index is held to the
// last element: p = 100 gives the maximum, and with five values p = 95 picks element 4, again the
// maximum.
double percentile(std::vector<double> values, int p) {
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, values.size() * size_t(p) / 100)];
}

int longSearch(const std::string& folder, const std::string& db, const std::vector<std::string>& queries) {
    auto index = std::make_shared<SearchIndex>(db);
    ExtractionOptions options;
    // run() has to finish first: the searches below, and the bodies read back for the write test,
    // come from this index.
    VaultIndexer(index, folder, std::vector<std::string>{}, options).run();
    std::printf("%d files indexed\n", index->stats().fileCount);

    // Each query, five times.
    std::vector<double> all;
    const double cpuBefore = cpuSeconds();
    const auto wallBefore = std::chrono::steady_clock::now();
    for (const auto& text : queries) {
        std::vector<double> times;
        int total = 0;
        for (int round = 0; round < 5; ++round) {
            const auto started = std::chrono::steady_clock::now();
            total = index->search(SearchQuery{.text = text, .limit = 50}).total;
            times.push_back(milliseconds(std::chrono::steady_clock::now() - started));
        }
        all.insert(all.end(), times.begin(), times.end());
        std::printf("  %-4s %3d hits  p50 %7.2f ms  p95 %7.2f ms\n", text.c_str(), total, percentile(times, 50),
                    percentile(times, 95));
    }
    std::printf("searches of 1-3 letters: p50 %.2f ms, p95 %.2f ms over %zu (wall %.2f s, CPU %.2f s)\n",
                percentile(all, 50), percentile(all, 95), all.size(),
                std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count(),
                cpuSeconds() - cpuBefore);

    // A search replaced part way: from the cancel to its end.
    std::vector<double> stops;
    std::mt19937 random(9);
    const double whole = percentile(all, 50);
    for (int round = 0; round < 40; ++round) {
        auto cancel = platform::CancelFlag::make();
        std::chrono::steady_clock::time_point cancelledAt;
        std::thread stopper([&] {
            // Waits 0 to 89 % of the median search time, so the cancel lands at varied points: a
            // median of 20 ms and a draw of 45 give 9,000 microseconds. Only this thread draws
            // from random until join().
            std::this_thread::sleep_for(std::chrono::microseconds(int64_t(whole * 1000 * (random() % 90) / 100)));
            cancelledAt = std::chrono::steady_clock::now();
            cancel.cancel();
        });
        // Cancelled is the expected end here; a search that finishes first returns as usual.
        try {
            index->search(SearchQuery{.text = queries[size_t(round) % queries.size()], .limit = 50}, cancel);
        } catch (const platform::Cancelled&) {}
        // Read before join(), so waiting for the stopper is not counted. cancelledAt may be read
        // only after join(), which also orders the two threads. A search that ended before its
        // cancel is left out.
        const auto ended = std::chrono::steady_clock::now();
        stopper.join();
        if (ended > cancelledAt) stops.push_back(milliseconds(ended - cancelledAt));
    }
    if (!stops.empty())
        std::printf("replaced search stopped: p50 %.2f ms, p95 %.2f ms, max %.2f ms after the cancel (%zu of 40 "
                    "caught running)\n",
                    percentile(stops, 50), percentile(stops, 95), percentile(stops, 100), stops.size());

    // Writes of the 61 bodies, alone and while searches run back to back.
    std::vector<FileRecord> records;
    // Bodies come back from the index, so the batch rewrites text that is stored already. The
    // dereference relies on every file in the folder having been indexed above.
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            records.push_back(
                {entry.path().string(), int64_t(entry.file_size()), 1.0, *index->body(entry.path()), false, true});
    // Rounds alone and beside searches take turns, so a drift of the machine's load meets both alike.
    std::vector<double> alone, beside, aloneCpu, besideCpu;
    std::atomic<bool> searching{false}, done{false};
    std::atomic<int> searches{0};
    std::thread reader([&] {
        for (size_t i = 0; !done; ++i) {
            if (!searching) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            index->search(SearchQuery{.text = queries[i % queries.size()]});
            ++searches;
        }
    });
    for (int round = 0; round < 10; ++round) {
        // Odd rounds run beside searches, five of each kind. The pause gives the reader time to
        // wake or to finish the search it was in.
        searching = round % 2 == 1;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const auto started = std::chrono::steady_clock::now();
        // CPU of this thread alone, so the reader's searches are not charged to the write.
        const double cpu = threadCpuSeconds();
        index->upsert(folder, records, std::chrono::system_clock::now());
        (searching ? beside : alone).push_back(milliseconds(std::chrono::steady_clock::now() - started));
        (searching ? besideCpu : aloneCpu).push_back((threadCpuSeconds() - cpu) * 1000);
    }
    done = true;
    reader.join();
    std::printf("writing 61 files in one batch: alone p50 %.1f ms (CPU %.1f ms) max %.1f ms; beside %d searches p50 "
                "%.1f ms (CPU %.1f ms) max %.1f ms\n",
                percentile(alone, 50), percentile(aloneCpu, 50), percentile(alone, 100), searches.load(),
                percentile(beside, 50), percentile(besideCpu, 50), percentile(beside, 100));
    return 0;
}

// The query classes of the corpus bench, each a list of typed texts.
struct QueryClass {
    const char* name;
    std::vector<std::string> texts;
    bool pdfOnly = false;
};

std::vector<QueryClass> queryClasses() {
    // Order matters: "20 terms" starts empty and is filled below as classes[4].
    std::vector<QueryClass> classes{
        {"one letter",
         {"a", "b", "c", "d", "e", "g", "h", "i", "k", "l", "m", "n", "o", "p", "q", "r", "s", "t", "v", "z"}},
        {"prefix", {"inv", "rec", "con", "hol", "bud", "rep", "mee", "gar", "ins", "kalo",
                    "mi",  "ne",  "su",  "ta",  "po",  "de",  "va",  "ri",  "zen", "qu"}},
        {"one word",
         {"invoice", "receipt", "contract", "holiday", "budget", "tax", "report", "meeting", "garden", "insurance"}},
        {"two words",
         {"invoice tax", "budget report", "holiday garden", "contract meeting", "insurance receipt", "tax report",
          "garden budget", "meeting invoice", "receipt holiday", "report contract"}},
        {"20 terms", {}},
        {"word + pdf", {"invoice", "receipt", "contract", "holiday", "budget"}, true},
    };
    // Twenty words a person pasted: words of the corpus, the real ones among them.
    const Words vocabulary(7);
    for (size_t shift = 0; shift < 10; ++shift) {
        std::string text;
        // Even k takes made-up words spread over the vocabulary, odd k the real ones. For shift 0
        // the odd places give receipt, holiday, tax, meeting and insurance, each twice; an index
        // past the end, such as 9 * 389 + 18 * 131 = 5859, wraps to 1849.
        for (size_t k = 0; k < 20; ++k)
            text +=
                (text.empty() ? "" : " ") + vocabulary.word(k % 2 ? 4000 + (k + shift) % 10 : shift * 389 + k * 131);
        classes[4].texts.push_back(text);
    }
    return classes;
}

void runClasses(SearchIndex& index, const char* when) {
    for (const auto& queryClass : queryClasses()) {
        std::vector<double> times;
        const double cpuBefore = threadCpuSeconds();
        const auto wallBefore = std::chrono::steady_clock::now();
        // The list is run through three times instead of each text three times in a row. Ten texts
        // make 30 searches; the five of "word + pdf" make 15, where p95 is the slowest one.
        for (int round = 0; round < 3; ++round)
            for (const auto& text : queryClass.texts) {
                SearchQuery query{.text = text, .limit = 50};
                if (queryClass.pdfOnly) query.extensions = {"pdf"};
                const auto started = std::chrono::steady_clock::now();
                index.search(query);
                times.push_back(milliseconds(std::chrono::steady_clock::now() - started));
            }
        std::printf("  %-8s %-10s p50 %7.1f ms  p95 %7.1f ms  over %3zu  (wall %.2f s, CPU %.2f s)\n", when,
                    queryClass.name, percentile(times, 50), percentile(times, 95), times.size(),
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count(),
                    threadCpuSeconds() - cpuBefore);
    }
}

// Every class alone, then while another thread rewrites 256 of the stored
// files in one transaction after another, as an indexing run writes changes.
int classes(const std::string& db) {
    SearchIndex index(db);
    std::printf("%d files in the index\n", index.stats().fileCount);
    runClasses(index, "alone");
    std::vector<FileRecord> records;
    // Up to 256 files with their stored size, time and body, so the writer puts back the same text
    // under the same paths. A file without a body gets an empty one.
    for (const auto& [path, file] : index.existing()) {
        if (records.size() == 256) break;
        records.push_back({path, file.size, file.mtime, index.body(path).value_or(""), false, true});
    }
    // Three levels up from a generated document: FOLDER/group5/sub3/doc45.txt gives FOLDER.
    // front() needs an index with files in it.
    const std::string root = fs::path(records.front().path).parent_path().parent_path().parent_path().string();
    std::atomic<bool> writing{true};
    std::atomic<int> batches{0};
    std::thread writer([&] {
        while (writing) {
            index.upsert(root, records, std::chrono::system_clock::now());
            ++batches;
        }
    });
    runClasses(index, "writing");
    // The writer ends after its current batch. join() has to come before batches is printed and
    // before records and index, which the thread uses by reference, go away.
    writing = false;
    writer.join();
    std::printf("  (%d batches of %zu files written meanwhile)\n", batches.load(), records.size());
    return 0;
}

int usage() {
    std::fprintf(
        stderr,
        "usage: search_bench generate FOLDER TEXTS PDFS DOCX IMAGES | pdf FILE... | ocr FILE... | latency DB ROWS"
        " | long FOLDER | longsearch FOLDER DB QUERY... | classes DB\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    // Has to come first: when the process was started as an image helper, it does that work and
    // leaves with its status, before its arguments can be taken for a command.
    if (auto status = platform::imaging::runImageHelperIfAsked(argc, argv)) return *status;
    if (argc < 2) return usage();
    const std::string command = argv[1];
    try {
        // A wrong number of arguments falls through to usage() and exit code 2. A count that is
        // not a number makes std::stoi throw, which ends in exit code 1 below.
        if (command == "generate" && argc == 7)
            return generate(argv[2], std::stoi(argv[3]), std::stoi(argv[4]), std::stoi(argv[5]), std::stoi(argv[6]));
        if (command == "pdf") return helperText(false, argc, argv);
        if (command == "ocr") return helperText(true, argc, argv);
        if (command == "latency" && argc == 4) return latency(argv[2], std::stoi(argv[3]));
        if (command == "long" && argc == 3) return generateLong(argv[2]);
        if (command == "classes" && argc == 3) return classes(argv[2]);
        // At least one query, since longSearch() takes remainders by their number.
        if (command == "longsearch" && argc >= 5)
            return longSearch(argv[2], argv[3], std::vector<std::string>(argv + 4, argv + argc));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return usage();
}
