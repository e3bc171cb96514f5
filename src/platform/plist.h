#pragma once
// Property lists from files Orvel did not write, as shared immutable nodes.
// Binary input ("bplist00") is decoded by our own bounded parser (also for
// property_list.h); XML goes through property_list.h's libplist wrapper, only
// after a scan has refused what libplist handles badly: nesting deeper than the
// parser allows, more elements than any real list holds (its duplicate-key
// search is quadratic) and NUL characters (it asserts on them). An object
// referenced from many places is decoded once, so a small file cannot expand
// into gigabytes.
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/error.h"

namespace orvel::platform {

// A refused property list. what() is the whole sentence; binary-parser
// sentences end in the number of the failed check, as in "… [55]".
class PlistError : public Error {
public:
    using Error::Error;
};

struct PlistNode;
using PlistPtr = std::shared_ptr<const PlistNode>;

struct PlistDate {
    double secondsSince2001 = 0; // always finite
    bool operator==(const PlistDate&) const = default;
};
struct PlistUid {
    int64_t value = 0;
    bool operator==(const PlistUid&) const = default;
};
struct PlistNull {
    bool operator==(const PlistNull&) const = default;
};
using PlistData = std::vector<uint8_t>;
using PlistArray = std::vector<PlistPtr>;
using PlistDict = std::map<std::string, PlistPtr>;

struct PlistNode {
    enum class Kind { boolean, integer, real, date, data, string, uid, array, dict, null };
    std::variant<bool, int64_t, double, PlistDate, PlistData, std::string, PlistUid, PlistArray, PlistDict, PlistNull>
        value;

    Kind kind() const { return static_cast<Kind>(value.index()); }
    template <typename T>
    const T* get() const {
        return std::get_if<T>(&value);
    }
    // The dictionary entry under `key`, or null when this is no dictionary or has no such key.
    const PlistNode* find(const std::string& key) const;
};

inline constexpr int kPlistMaxDepth = 64;
inline constexpr int64_t kPlistMaxVisits = 2'000'000;
inline constexpr int64_t kPlistMaxObjects = 1'000'000;
// Elements of an XML list; the lists of a backup or a device hold hundreds.
inline constexpr int64_t kPlistMaxXmlElements = 100'000;

namespace detail {
// The bytes of a binary list with its trailer read, and the checks both
// readers below make of one object (its marker and its own extent; the
// objects it refers to are not followed).
class BinaryPlistBytes {
protected:
    struct Shape {
        int kind = 0;        // the marker's high four bits
        int nibble = 0;      // its low four bits
        uint64_t length = 0; // bytes, UTF-16 units, elements or entries; the width of an integer or UID
        uint64_t start = 0;  // where the content (or the list of references) begins
    };
    // The header and trailer checks; the offset table is read as objects are.
    void open(std::string_view bytes);
    // Where object `index` starts (index below the object count).
    uint64_t offsetOf(uint64_t index) const;
    Shape shape(uint64_t at) const;
    int64_t be(uint64_t position, uint64_t width) const;
    std::pair<uint64_t, uint64_t> lengthAndStart(uint64_t position, int nibble) const;
    uint64_t reference(uint64_t position) const;
    bool within(uint64_t position, uint64_t length) const;

    std::string_view bytes_;
    uint64_t offsetWidth_ = 0;
    uint64_t referenceWidth_ = 0;
    uint64_t count_ = 0;
    uint64_t top_ = 0;
    uint64_t table_ = 0;
    uint64_t trailer_ = 0;
};
} // namespace detail

// The strict binary parser: the whole tree, every object checked. One
// instance serves one run().
class BinaryPlistParser : detail::BinaryPlistBytes {
public:
    explicit BinaryPlistParser(std::string_view bytes) { bytes_ = bytes; }
    PlistPtr run();

    // Counted object decodings so far; every reference counts, shared or not.
    int64_t visits() const { return visits_; }

private:
    struct Decoded {
        PlistPtr value;
        int height = 0;        // depth of the deepest descendant below this object
        int64_t visits = 1;    // decodings a fresh decode of this subtree performs
        bool done = false;     // decoded once already
        bool isString = false; // a string object (dictionary keys must be)
    };
    const Decoded& object(uint64_t index, int depth);
    Decoded decode(uint64_t index, int depth);

    std::vector<uint64_t> offsets_;
    std::vector<Decoded> cache_;
    int64_t visits_ = 0;
};

// Single objects of a binary list read straight from its bytes: each object
// read passes the checks the parser makes of it, and nothing else is built or
// checked (a reader that wants a few values of many small lists pays for
// those alone). Every read throws PlistError as the parser would for that
// object; a list the parser refuses for an object never read is read anyway.
class BinaryPlistView : detail::BinaryPlistBytes {
public:
    // The same view over other bytes; checks the header and trailer.
    void reset(std::string_view bytes) {
        last_ = kNone;
        open(bytes);
    }

    // Objects by their index in the offset table.
    uint64_t topObject() const { return top_; }
    // The high four bits of the object's marker (1 integer, 2 real, 3 date,
    // 4 data, 5 and 6 strings, 8 UID, 10 and 12 arrays, 13 dictionary).
    int kindOf(uint64_t object) const { return at(object).kind; }
    std::optional<int64_t> integerAt(uint64_t object) const;
    std::optional<double> realAt(uint64_t object) const;
    std::optional<PlistDate> dateAt(uint64_t object) const;
    std::optional<std::string_view> dataAt(uint64_t object) const;
    std::optional<std::string> stringAt(uint64_t object) const;
    std::optional<int64_t> uidAt(uint64_t object) const;
    // Arrays (and sets): their length and elements; zero for anything else.
    uint64_t arrayCount(uint64_t object) const;
    uint64_t arrayElement(uint64_t object, uint64_t index) const;
    // A dictionary's entry: the last one under `key`, as in the tree.
    std::optional<uint64_t> dictValue(uint64_t object, std::string_view key) const;
    uint64_t dictCount(uint64_t object) const;
    // The entries under any of `keys` in one pass: values[i] is the last
    // entry under keys[i] (left as it was when there is none).
    void dictValues(uint64_t object, std::span<const std::string_view> keys,
                    std::span<std::optional<uint64_t>> values) const;

private:
    // The last object read is kept: a value is usually asked for as several
    // kinds in a row. The reference holds until the next object is read.
    const Shape& at(uint64_t object) const {
        if (object != last_) load(object);
        return lastShape_;
    }
    void load(uint64_t object) const;

    // One view serves one thread.
    static constexpr uint64_t kNone = UINT64_MAX;
    mutable uint64_t last_ = kNone;
    mutable Shape lastShape_;
};

// Parses a binary or XML property list (the format is told by the first
// bytes). Throws PlistError. The OpenStep text form is not read.
PlistPtr parsePlist(std::string_view bytes);

// XML only, through the platform's libplist wrapper, after checkXmlPlist.
PlistPtr parseXmlPlist(std::string_view bytes);

// The scan every XML list passes before libplist sees it: throws PlistError
// for nesting deeper than kPlistMaxDepth, more than kPlistMaxXmlElements
// elements, or a NUL character (a zero byte or a character reference to 0).
void checkXmlPlist(std::string_view xml);

// Seconds since 2001-01-01 00:00:00 UTC to seconds since 1970.
inline constexpr double kPlistEpochOffset = 978'307'200.0;

} // namespace orvel::platform
