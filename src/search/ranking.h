#pragma once
// The parts of a ranked search that need no database: the relevance of a
// match as FTS5's bm25 gives it, the order of a page, and the marking of the
// matched tokens of a name and of a body's snippet window. The index gathers
// what they need in one pass over the matches (search_index.cpp).
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvel::search::ranking {

// Weights of the fts columns name, folder and body.
inline constexpr double kColumnWeights[] = {10.0, 3.0, 1.0};
// Tokens in a body's snippet.
inline constexpr int kSnippetTokens = 16;

// What the whole table tells about the query: rows, tokens, and for each
// phrase the rows holding it.
struct Corpus {
    int64_t rows = 0;
    int64_t tokens = 0; // every column of every row
    std::vector<int64_t> rowsWithPhrase;
};

// bm25 of one row, lower for a better match: `frequencies` holds for each
// phrase the sum of the column weights over its instances in the row,
// `rowTokens` the row's tokens in every column. The arithmetic is SQLite's
// own, step for step, so the values are those its bm25() returns.
class Bm25 {
public:
    explicit Bm25(const Corpus& corpus);
    double rank(std::span<const double> frequencies, int rowTokens) const;

private:
    double averageTokens_ = 0;
    std::vector<double> idf_;
};

// A run of matched tokens: indexes of its first and last token.
struct Span {
    int first = 0;
    int last = 0;
};

// One instance of a query phrase in a column: where it starts and how many
// tokens it covers.
struct Instance {
    int offset = 0;
    int size = 1;
};

// Instances of one column, in order, with overlapping ones merged, as the
// name's highlight marks them.
std::vector<Span> coalesced(std::span<const Instance> instances);

// The snippet window of a body: its first token and, one bit per token of
// the window, which tokens matched.
struct Window {
    int first = 0;
    uint32_t matched = 0;
};

// The window a few tokens before the body's first match (from the start when
// the match fits there, no further than the column's last window), given the
// column's instances in order and its size in tokens. None without instances.
std::optional<Window> snippetWindow(std::span<const Instance> instances, int columnTokens);

// A token of a text: its byte offsets.
struct Token {
    int start = 0;
    int end = 0;
};

// The whole text with `open` before the first token of every span and
// `close` after its last.
std::string highlighted(std::string_view text, std::span<const Token> tokens, std::span<const Span> spans,
                        std::string_view open, std::string_view close);

// The window's tokens and the text between them, matched tokens between the
// markers, and the ellipsis where text was left out before or after. `tokens`
// are the text's first tokens, up to one past the window when there is one.
std::string snippet(std::string_view text, std::span<const Token> tokens, const Window& window, std::string_view open,
                    std::string_view close, std::string_view ellipsis);

} // namespace orvel::search::ranking
