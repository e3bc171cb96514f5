/*
 * Checks the readers that take typed values out of parsed JSON, and the depth limit on stored
 * JSON. The require functions report success and fill a variable, the optional and forgiving ones
 * fall back to a default, and FieldReader hands the field's name and the kind of fault to a
 * callback. The tables centre on the edges where these differ: numbers written with a fraction
 * point, values just outside a type's range, null, absent fields and lists of mixed content.
 */
#include <gtest/gtest.h>

#include <functional>

#include "platform/json_fields.h"
#include "platform/store_io.h"

using namespace orvel::platform;
using nlohmann::json;

TEST(JsonFields, WholeNumberFitsTheTargetTypeExactly) {
    // One text is tried against two target types: 2147483648 fits int64_t but is one too large for
    // int. As doubles, -2^63 is exactly INT64_MIN and accepted, while 2^63 is one past INT64_MAX
    // and must be refused before any cast, which would be undefined.
    struct Case {
        const char* text;
        std::optional<int64_t> asInt64;
        std::optional<int> asInt;
    };
    const Case cases[] = {
        {"7", 7, 7},
        {"7.0", 7, 7},
        {"-7", -7, -7},
        {"7.5", std::nullopt, std::nullopt},
        {"2147483647", 2147483647, 2147483647},
        {"2147483648", 2147483648, std::nullopt},
        {"-2147483648", -2147483648LL, -2147483647 - 1},
        {"-2147483649", -2147483649LL, std::nullopt},
        {"2147483648.0", 2147483648, std::nullopt},
        {"9223372036854775807", INT64_MAX, std::nullopt},
        {"9223372036854775808", std::nullopt, std::nullopt},
        {"9223372036854775808.0", std::nullopt, std::nullopt},
        {"-9223372036854775808.0", INT64_MIN, std::nullopt},
        {"1e30", std::nullopt, std::nullopt},
        {"\"7\"", std::nullopt, std::nullopt},
        {"true", std::nullopt, std::nullopt},
        {"null", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const json value = json::parse(c.text);
        EXPECT_EQ(wholeNumber<int64_t>(value), c.asInt64);
        EXPECT_EQ(wholeNumber<int>(value), c.asInt);
        // The stricter rule takes the same values written without a fraction point.
        EXPECT_EQ(integerNumber<int64_t>(value), value.is_number_float() ? std::nullopt : c.asInt64);
    }
}

TEST(JsonFields, StrictReadersRefuseWhatForgivingReadersSkip) {
    const json object = json::parse(R"({"t":"x","b":true,"n":3,"nul":null,"wrong":[1]})");
    std::string text;
    bool flag = false;
    int64_t number = 0;
    // Starts with a value so that the null read below can be seen to clear it.
    std::optional<std::string> maybe = "left";
    EXPECT_TRUE(requireText(object, "t", text));
    EXPECT_EQ(text, "x");
    EXPECT_FALSE(requireText(object, "b", text));
    EXPECT_TRUE(requireBool(object, "b", flag));
    EXPECT_TRUE(requireWhole(object, "n", number));
    EXPECT_EQ(number, 3);
    EXPECT_FALSE(requireWhole(object, "absent", number));
    // Null counts as a valid absent text: the read succeeds and empties the variable. A value of
    // the wrong type is a failure instead.
    EXPECT_TRUE(requireOptionalText(object, "nul", maybe));
    EXPECT_FALSE(maybe);
    EXPECT_FALSE(requireOptionalText(object, "wrong", maybe));

    EXPECT_EQ(optionalText(object, "t"), "x");
    // Here a wrong type and a null give the same empty result, so the caller cannot tell them from
    // an absent field.
    EXPECT_EQ(optionalText(object, "wrong"), std::nullopt);
    EXPECT_EQ(optionalBool(object, "nul"), std::nullopt);
    EXPECT_EQ(optionalWhole<int>(object, "n"), 3);
    EXPECT_EQ(optionalWhole<int>(object, "t"), std::nullopt);
}

// A refused field leaves what the caller had.
TEST(JsonFields, StrictNumberTextsAndDateReaders) {
    const json object = json::parse(R"({"n":2.5,"w":3,"t":"x","list":["a","b"],"empty":[],"mixed":["a",1],"numbers":[1,2.5],
        "at":"2024-05-06T07:08:09Z","fraction":"2024-05-06T07:08:09.250Z","notDate":"May 6"})");
    double number = -1;
    EXPECT_TRUE(requireNumber(object, "n", number));
    EXPECT_EQ(number, 2.5);
    // A number written without a fraction is accepted as a double too.
    EXPECT_TRUE(requireNumber(object, "w", number));
    EXPECT_EQ(number, 3);
    for (const char* key : {"t", "list", "absent"}) EXPECT_FALSE(requireNumber(object, key, number)) << key;
    EXPECT_EQ(number, 3);

    std::vector<std::string> texts{"kept"};
    EXPECT_TRUE(requireTexts(object, "list", texts));
    EXPECT_EQ(texts, (std::vector<std::string>{"a", "b"}));
    // In "mixed" a good text comes before the number, so a reader that filled the caller's list as
    // it went would leave a lone "a" behind.
    for (const char* key : {"mixed", "t", "absent"}) EXPECT_FALSE(requireTexts(object, key, texts)) << key;
    EXPECT_EQ(texts, (std::vector<std::string>{"a", "b"}));
    // An empty list is a success and replaces the old content, unlike a refusal.
    EXPECT_TRUE(requireTexts(object, "empty", texts));
    EXPECT_TRUE(texts.empty());
    // This overload takes the list itself instead of an object and a key.
    EXPECT_TRUE(requireTexts(object["list"], texts));
    EXPECT_EQ(texts, (std::vector<std::string>{"a", "b"}));
    EXPECT_FALSE(requireTexts(object["t"], texts));

    std::vector<double> numbers{-1};
    EXPECT_TRUE(requireNumbers(object, "numbers", numbers));
    EXPECT_EQ(numbers, (std::vector<double>{1, 2.5}));
    for (const char* key : {"mixed", "list", "n", "absent"}) EXPECT_FALSE(requireNumbers(object, key, numbers)) << key;
    EXPECT_EQ(numbers, (std::vector<double>{1, 2.5}));

    TimePoint at{};
    EXPECT_TRUE(requireDate(object, "at", at));
    EXPECT_EQ(at, parseIso("2024-05-06T07:08:09Z"));
    EXPECT_TRUE(requireDate(object, "fraction", at));
    // The same field was just accepted with the default setting, so the refusal comes from the
    // fraction alone.
    EXPECT_FALSE(requireDate(object, "fraction", at, IsoFraction::rejected));
    for (const char* key : {"notDate", "n", "absent"}) EXPECT_FALSE(requireDate(object, key, at)) << key;
    // Still the value from the last successful read, quarter second included.
    EXPECT_EQ(at, parseIso("2024-05-06T07:08:09.250Z"));
}

namespace {

// Carries what the reader reported out of the callback, so a test can compare both parts.
struct Refused {
    std::string what;
    FieldFault fault;
};

// Throwing leaves the read at the refused field, so no value is returned for it.
[[noreturn]] void refuse(const char* what, FieldFault fault) {
    throw Refused{what, fault};
}

enum class Shade { light, dark };
constexpr EnumName<Shade> kShades[] = {{Shade::light, "light"}, {Shade::dark, "dark"}};
// The unnamed argument serves only to choose the overload by type. The span refers to a constant
// table that lives as long as the program, so it stays valid.
[[maybe_unused]] std::span<const EnumName<Shade>> enumNames(Shade) {
    return kShades;
}

} // namespace

TEST(JsonFields, FieldReaderNamesTheFieldAndTheFault) {
    const FieldReader fields{refuse};
    const json object = json::parse(
        R"({"t":"x","b":true,"n":7,"f":7.0,"big":1e30,"u":18446744073709551615,"l":["a"],"mixed":["a",1],)"
        R"("shade":"dark","odd":"grey","day":"2026-01-02T03:04:05Z","fraction":"2026-01-02T03:04:05.5Z","nul":null})");
    EXPECT_EQ(fields.text(object, "t"), "x");
    EXPECT_TRUE(fields.boolean(object, "b"));
    EXPECT_EQ(fields.whole<int>(object, "f"), 7);
    EXPECT_EQ(fields.integer<int>(object, "n"), 7);
    EXPECT_EQ(fields.texts(object, "l"), std::vector<std::string>{"a"});
    EXPECT_EQ(fields.oneOf<Shade>(object, "shade"), Shade::dark);
    EXPECT_EQ(fields.optionalText(object, "nul"), std::nullopt);
    EXPECT_EQ(fields.optionalInteger<int>(object, "absent"), std::nullopt);
    EXPECT_TRUE(fields.date(object, "day", IsoFraction::rejected) > TimePoint{});

    struct Case {
        // The name that must be reported, which is also the key being read.
        const char* what;
        std::function<void()> read;
        FieldFault fault;
    };
    // Two readers can fault the same number differently. For 1e30, integer reports notWhole
    // because of how it is written, while whole accepts the form and reports outOfRange. The value
    // of "u" is 2^64 - 1, written as an integer but too large for int64_t. A list with one wrong
    // element is reported as notList.
    const Case cases[] = {
        {"absent", [&] { fields.text(object, "absent"); }, FieldFault::missing},
        {"b", [&] { fields.text(object, "b"); }, FieldFault::notText},
        {"t", [&] { fields.optionalBool(object, "t"); }, FieldFault::notBool},
        {"t", [&] { fields.number(object, "t"); }, FieldFault::notNumber},
        {"f", [&] { fields.integer<int>(object, "f"); }, FieldFault::notWhole},
        {"big", [&] { fields.integer<int64_t>(object, "big"); }, FieldFault::notWhole},
        {"big", [&] { fields.whole<int64_t>(object, "big"); }, FieldFault::outOfRange},
        {"u", [&] { fields.integer<int64_t>(object, "u"); }, FieldFault::outOfRange},
        {"t", [&] { fields.whole<int64_t>(object, "t"); }, FieldFault::notNumber},
        {"mixed", [&] { fields.texts(object, "mixed"); }, FieldFault::notList},
        {"l", [&] { fields.asObject(object["l"], "l"); }, FieldFault::notObject},
        {"odd", [&] { fields.oneOf<Shade>(object, "odd"); }, FieldFault::unknown},
        {"fraction", [&] { fields.optionalDate(object, "fraction", IsoFraction::rejected); }, FieldFault::unknown},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            c.read();
            // Reached only if the read accepted the field. It records a failure without throwing,
            // so the remaining rows still run.
            ADD_FAILURE() << "read";
        } catch (const Refused& refused) {
            EXPECT_EQ(refused.what, c.what);
            EXPECT_EQ(refused.fault, c.fault);
        }
    }
}

TEST(JsonFields, ForgivingCountTruncatesAndSaturates) {
    // Nothing is refused here: 7.9 is cut to 7, -3 becomes 0, 1e300 stops at INT64_MAX, and the
    // text "5" counts as 0 because it is not a number.
    const json object = json::parse(R"({"a":7.9,"b":-3,"c":1e300,"d":"5","e":12})");
    EXPECT_EQ(forgivingCount(object, "a"), 7);
    EXPECT_EQ(forgivingCount(object, "b"), 0);
    EXPECT_EQ(forgivingCount(object, "c"), INT64_MAX);
    EXPECT_EQ(forgivingCount(object, "d"), 0);
    EXPECT_EQ(forgivingCount(object, "e"), 12);
    EXPECT_EQ(forgivingCount(object, "absent"), 0);
}

namespace {
// Gives depth opening brackets and as many closing ones: nested(2) is "[[]]". The depth must not
// be negative, as the cast would make it huge.
std::string nested(int depth) {
    return std::string(static_cast<size_t>(depth), '[') + std::string(static_cast<size_t>(depth), ']');
}
} // namespace

// A file nested 10^5 deep must be refused, not crash the reader or the next write.
TEST(JsonFields, StoreJsonRefusesNestingBeyondTheLimit) {
    EXPECT_TRUE(parseStoreJson(nested(kMaxJsonDepth)));
    // One level past the limit fixes the exact boundary; the much deeper text below is the one
    // that could exhaust the stack.
    EXPECT_FALSE(parseStoreJson(nested(kMaxJsonDepth + 1)));
    EXPECT_FALSE(parseStoreJson(nested(100000)));
    EXPECT_FALSE(parseStoreJson("{\"a\":"));
    EXPECT_EQ(parseStoreJson(R"({"a":[1,{"b":2}]})"), json::parse(R"({"a":[1,{"b":2}]})"));

    const json deepest = json::parse(nested(kMaxJsonDepth));
    EXPECT_EQ(writeJson(deepest, {}), nested(kMaxJsonDepth));
    // Wrapping the deepest allowed value adds one level, so the writer must refuse what the reader
    // could not load again.
    json tooDeep = json::array();
    tooDeep.push_back(deepest);
    EXPECT_THROW(writeJson(tooDeep, {}), JsonEncodeError);
}
