/*
 * Scores full-text matches and marks the matched words in names and body excerpts, with no
 * database access. A Bm25 is built once from table-wide counts and then ranks rows one at a time.
 * For a name, phrase instances are merged by coalesced and the resulting spans go to highlighted;
 * for a body, snippetWindow picks a token range and a bit mask that snippet turns into text.
 * Instances and spans must arrive in ascending order, since each loop goes forward only.
 */
#include "search/ranking.h"

#include <algorithm>
#include <cmath>

namespace orvel::search::ranking {

Bm25::Bm25(const Corpus& corpus) {
    // As SQLite's bm25(): the same operations in the same order give the same doubles.
    averageTokens_ = corpus.rows > 0 ? double(corpus.tokens) / double(corpus.rows) : 0;
    for (const int64_t hits : corpus.rowsWithPhrase) {
        double idf = std::log((double(corpus.rows - hits) + 0.5) / (double(hits) + 0.5));
        // A phrase held by half the rows or more gets a logarithm of zero or below, as with 5 hits
        // in 10 rows: log(5.5 / 5.5) = 0. The floor keeps such a match from worsening the row's
        // score.
        if (idf <= 0.0) idf = 1e-6;
        idf_.push_back(idf);
    }
}

double Bm25::rank(std::span<const double> frequencies, int rowTokens) const {
    const double k1 = 1.2;
    const double b = 0.75;
    const double d = double(rowTokens);
    double score = 0.0;
    for (size_t i = 0; i < idf_.size() && i < frequencies.size(); ++i) {
        const double f = frequencies[i];
        score += idf_[i] * ((f * (k1 + 1.0)) / (f + k1 * (1 - b + b * d / averageTokens_)));
    }
    // Negated so that an ascending sort puts the best match first.
    return -1.0 * score;
}

std::vector<Span> coalesced(std::span<const Instance> instances) {
    std::vector<Span> spans;
    for (const Instance& instance : instances) {
        const int last = instance.offset - 1 + instance.size;
        // Only shared tokens merge: 0-1 and 1-2 become 0-2, while an instance starting at 3 opens
        // a new span.
        if (!spans.empty() && instance.offset <= spans.back().last)
            spans.back().last = std::max(spans.back().last, last);
        else
            spans.push_back({instance.offset, last});
    }
    return spans;
}

std::optional<Window> snippetWindow(std::span<const Instance> instances, int columnTokens) {
    if (instances.empty()) return std::nullopt;
    constexpr int tokens = kSnippetTokens;
    const int firstOffset = instances.front().offset;
    Window window;
    // A first match at token 20 starts the window at 16; one below 12 starts it at 0.
    window.first = firstOffset < tokens - tokens / 4 ? 0 : firstOffset - tokens / 4;
    // Pulled back to stay full near the end: with 25 tokens, a start of 16 becomes 9.
    if (window.first + tokens > columnTokens) window.first = std::max(0, std::min(window.first, columnTokens - tokens));
    const int last = window.first + tokens;
    for (const Instance& instance : instances) {
        if (instance.offset >= last) break;
        // A phrase crossing the window's edge is marked only inside it, which also keeps the shift
        // below 16.
        for (int k = 0; k < std::max(1, instance.size); ++k)
            if (instance.offset + k >= window.first && instance.offset + k < last)
                window.matched |= uint32_t(1) << (instance.offset + k - window.first);
    }
    return window;
}

std::string highlighted(std::string_view text, std::span<const Token> tokens, std::span<const Span> spans,
                        std::string_view open, std::string_view close) {
    std::string out;
    size_t copied = 0;
    size_t span = 0;
    for (int at = 0; at < int(tokens.size()) && span < spans.size(); ++at) {
        const Token& token = tokens[size_t(at)];
        if (at == spans[span].first) {
            out.append(text.substr(copied, size_t(token.start) - copied)).append(open);
            copied = size_t(token.start);
        }
        // Not an else branch, because a one-token span opens and closes on the same token.
        if (at == spans[span].last) {
            out.append(text.substr(copied, size_t(token.end) - copied)).append(close);
            copied = size_t(token.end);
            ++span;
        }
    }
    out.append(text.substr(copied));
    return out;
}

std::string snippet(std::string_view text, std::span<const Token> tokens, const Window& window, std::string_view open,
                    std::string_view close, std::string_view ellipsis) {
    const size_t first = size_t(window.first);
    const size_t last = std::min(tokens.size(), first + size_t(kSnippetTokens));
    if (first >= last) return {};
    std::string out;
    if (first > 0) out.append(ellipsis);
    for (size_t i = first; i < last; ++i) {
        if (i > first) out.append(text.substr(size_t(tokens[i - 1].end), size_t(tokens[i].start - tokens[i - 1].end)));
        const std::string_view word = text.substr(size_t(tokens[i].start), size_t(tokens[i].end - tokens[i].start));
        if (window.matched & (uint32_t(1) << (i - first)))
            out.append(open).append(word).append(close);
        else
            out.append(word);
    }
    // This shows only if the caller passed at least one token past the window.
    if (tokens.size() > last) out.append(ellipsis);
    return out;
}

} // namespace orvel::search::ranking
