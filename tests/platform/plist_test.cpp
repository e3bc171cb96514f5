/*
 * Builds binary property lists byte by byte, and XML ones as text, to check what the readers
 * accept, what they refuse and with which message. Bplist and the small encoders below it produce
 * the bytes; failure and viewFailure turn a parse into a string that a table can compare. The same
 * broken input goes to the parser, which reads the whole tree, and to the view, which checks only
 * what is touched. Later tests cover the limits on nesting, references, memory and XML elements,
 * and the reader that returns plain values.
 */
#include "platform/plist.h"
#include "platform/property_list.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace orvel::platform {
namespace {

// Assembles a binary plist from encoded objects: an 8-byte header, the objects,
// an offset table and the 32-byte trailer. Widths and counts can be forced.
struct Bplist {
    // The constructor below would otherwise suppress this one, which the tests that push objects
    // one by one need.
    Bplist() = default;
    Bplist(std::vector<std::string> list) : objects(std::move(list)) {}
    std::vector<std::string> objects;
    // An index into objects, not a byte offset.
    uint64_t top = 0;
    // Goes into the trailer only. The references are already encoded inside the objects, so a test
    // that sets 2 here must also pass 2 to array or refs.
    int refWidth = 1;
    // Two bytes reach offset 65,535, enough for the lists below that carry 40,000 bytes of data.
    int offsetWidth = 2;
    // Replaces the object count in the trailer; the offset table still gets one entry for each
    // object.
    std::optional<uint64_t> count;
    std::optional<uint64_t> firstOffset; // replaces the first table entry

    std::string build() const {
        std::string out = "bplist00";
        std::vector<uint64_t> offsets;
        for (const auto& object : objects) {
            // Taken before the object is appended, so it is the object's first byte; the first one
            // is 8, just past the header.
            offsets.push_back(out.size());
            out += object;
        }
        // Needs at least one object, or there is no entry to replace.
        if (firstOffset) offsets[0] = *firstOffset;
        const uint64_t table = out.size();
        for (uint64_t offset : offsets) out += be(offset, offsetWidth);
        // Six zero bytes, two width bytes and three 8-byte numbers make up the 32 bytes of the
        // trailer.
        out += std::string(6, '\0');
        out += char(offsetWidth);
        out += char(refWidth);
        out += be(count.value_or(objects.size()), 8) + be(top, 8) + be(table, 8);
        return out;
    }
    // Writes the most significant byte first: be(40000, 2) shifts by 8 and then by 0, giving 0x9C
    // 0x40.
    static std::string be(uint64_t value, int width) {
        std::string out;
        for (int i = width - 1; i >= 0; --i) out += char(width - 1 - i < 8 ? (value >> (8 * i)) & 0xFF : 0);
        return out;
    }
};

// The high half of the byte is the kind of object and the low half its length or variant:
// marker(13, 2) is 0xD2, a dictionary of two entries.
std::string marker(int high, int nibble) {
    return std::string(1, char((high << 4) | nibble));
}
// The text must stay below 15 bytes, because a low half of 15 says that a separate length follows.
std::string ascii(const std::string& text) {
    return marker(5, int(text.size())) + text;
}
// The numbers are indexes of objects in the list, not byte offsets.
std::string refs(const std::vector<uint64_t>& list, int width = 1) {
    std::string out;
    for (auto r : list) out += Bplist::be(r, width);
    return out;
}
std::string array(const std::vector<uint64_t>& list, int width = 1) {
    if (list.size() < 15) return marker(10, int(list.size())) + refs(list, width);
    // From 15 elements on, the count follows as a 2-byte integer object: 2,000 elements start with
    // 0xAF 0x11 0x07 0xD0.
    return marker(10, 15) + marker(1, 1) + Bplist::be(list.size(), 2) + refs(list, width);
}

// Gives "parsed" on success, so success and refusal can be compared in the same way. An exception
// of another type is not caught and fails the test.
std::string failure(const std::string& bytes) {
    try {
        BinaryPlistParser(bytes).run();
    } catch (const PlistError& error) {
        return error.what();
    }
    return "parsed";
}

// The view touching the top object, the elements of a top array and the entry
// "k" of a top dictionary: what a reader of a few fields would touch.
std::string viewFailure(const std::string& bytes) {
    try {
        BinaryPlistView view;
        view.reset(bytes);
        const uint64_t top = view.topObject();
        view.kindOf(top);
        // Asking for the kind is enough to make the view look at the object behind each reference.
        for (uint64_t i = 0; i < view.arrayCount(top); ++i) view.kindOf(view.arrayElement(top, i));
        if (const auto value = view.dictValue(top, "k")) view.kindOf(*value);
    } catch (const PlistError& error) {
        return error.what();
    }
    return "parsed";
}

// Most rules share one sentence, so the bracketed number is what shows that the intended check
// refused the input. Renumbering the checks, or moving one ahead of another, can change the
// expected text here.
TEST(BinaryPlistParser, RefusesEachBrokenRuleWithItsCheckNumber) {
    const std::string malformed = "Binary property list is malformed.";
    struct Case {
        const char* name;
        std::string bytes;
        std::string expected;
    };
    Bplist tooMany{{marker(0, 8)}};
    // One above the limit; a later test parses a list of exactly a million.
    tooMany.count = 1'000'001;
    Bplist topOut{{marker(0, 8)}};
    // With a single object only index 0 exists, so 1 is the first index out of range.
    topOut.top = 1;
    Bplist width0{{marker(0, 8)}};
    width0.refWidth = 0;
    Bplist width9{{marker(0, 8)}};
    width9.refWidth = 9;
    Bplist below8{{marker(0, 8)}};
    // The header fills bytes 0 to 7, so 7 is the highest offset to refuse.
    below8.firstOffset = 7;
    Bplist topBit{{marker(0, 8)}};
    // The offset needs all 8 bytes to carry its top bit, a value that a signed 64-bit number
    // cannot hold.
    topBit.offsetWidth = 8;
    topBit.firstOffset = uint64_t(1) << 63;
    std::string notMagic = Bplist{{marker(0, 8)}}.build();
    // Turns the header into "bplist01", so only its last character is wrong.
    notMagic[7] = '1';

    // The first row has 8 + 31 = 39 bytes, one fewer than a header and a trailer need together.
    // Each of the others starts from a list that is otherwise well formed up to the broken rule.
    const std::vector<Case> cases = {
        {"39 bytes", std::string("bplist00") + std::string(31, '\0'), "Not a binary property list. [49]"},
        {"wrong magic", notMagic, "Not a binary property list. [49]"},
        {"object count above a million", tooMany.build(), malformed + " [55]"},
        {"top object out of range", topOut.build(), malformed + " [55]"},
        {"reference width 0", width0.build(), malformed + " [55]"},
        {"reference width 9", width9.build(), malformed + " [55]"},
        {"offset below the header", below8.build(), malformed + " [58]"},
        {"8-byte offset with its top bit", topBit.build(), malformed + " [44]"},
        {"uid wider than 8 bytes", Bplist{{marker(8, 8) + std::string(9, '\1')}}.build(), malformed + " [41]"},
        {"extended length without integer", Bplist{{marker(4, 15) + marker(0, 8)}}.build(), malformed + " [66]"},
        {"simple nibble 15", Bplist{{marker(0, 15)}}.build(), malformed + " [80]"},
        {"16-byte integer", Bplist{{marker(1, 4) + std::string(16, '\0')}}.build(), malformed + " [83]"},
        {"real of 2 bytes", Bplist{{marker(2, 1) + "ab"}}.build(), malformed + " [91]"},
        {"data past the input", Bplist{{marker(4, 15) + marker(1, 1) + Bplist::be(60000, 2)}}.build(),
         malformed + " [99]"},
        {"ascii past the input", Bplist{{marker(5, 15) + marker(1, 1) + Bplist::be(60000, 2)}}.build(),
         malformed + " [103]"},
        {"utf-16 past the input", Bplist{{marker(6, 15) + marker(1, 1) + Bplist::be(60000, 2)}}.build(),
         malformed + " [107]"},
        {"array longer than the object count", Bplist{{marker(10, 5) + refs({0, 0, 0, 0, 0})}}.build(),
         malformed + " [114]"},
        {"dictionary longer than the object count", Bplist{{marker(13, 3) + refs({0, 0, 0, 0, 0, 0})}}.build(),
         malformed + " [120]"},
        {"integer key", Bplist{{marker(13, 1) + refs({1, 1}), marker(1, 0) + "\x05"}}.build(), malformed + " [125]"},
        {"marker 0x70", Bplist{{marker(7, 0)}}.build(), malformed + " [129]"},
        {"reference past the object count", Bplist{{array({1})}}.build(), malformed + " [135]"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(failure(c.bytes), c.expected) << c.name;
        // The view has to give the same message as the parser, which works because each fault lies
        // in the frame, the top object or something viewFailure touches.
        EXPECT_EQ(viewFailure(c.bytes), c.expected) << "view: " << c.name;
    }
}

TEST(BinaryPlistView, ReadsWhatTheTreeHoldsAndChecksOnlyWhatItReads) {
    // {"k": 1, "k": -1 (8 bytes), "t": date NaN, "s": set [true], UTF-16 "u": 4294967295, "x": marker 0x70}
    const std::string nan = "\x7F\xF8" + std::string(6, '\0');
    // A dictionary lists all its keys and then all its values: keys 1, 1, 2, 3, 4, 5 pair with
    // values 6 to 11. Both entries for "k" name object 1 and lead to objects 6 and 7; "x" leads to
    // object 11, whose marker is not a known kind.
    Bplist plist{{marker(13, 6) + refs({1, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}), ascii("k"), ascii("t"), ascii("s"),
                  marker(6, 1) + std::string("\0u", 2), ascii("x"), marker(1, 0) + "\x01",
                  marker(1, 3) + std::string(8, '\xFF'), marker(3, 3) + nan, marker(12, 1) + refs({12}),
                  marker(1, 2) + std::string(4, '\xFF'), marker(7, 0), marker(0, 9)}};
    const std::string bytes = plist.build();
    // The parser visits each value, so the one bad object refuses the whole list, while the view
    // below still reads the others.
    EXPECT_EQ(failure(bytes), "Binary property list is malformed. [129]");

    BinaryPlistView view;
    view.reset(bytes);
    const uint64_t top = view.topObject();
    // Both entries for "k" are counted, though a lookup finds only one of them.
    EXPECT_EQ(view.dictCount(top), 6u);
    EXPECT_EQ(view.integerAt(*view.dictValue(top, "k")), -1); // the later entry
    EXPECT_EQ(view.dateAt(*view.dictValue(top, "t"))->secondsSince2001, 0.0);
    // Four bytes of 0xFF read as unsigned, while the eight bytes behind "k" read as -1.
    EXPECT_EQ(view.integerAt(*view.dictValue(top, "u")), 4'294'967'295);
    const uint64_t set = *view.dictValue(top, "s");
    ASSERT_EQ(view.arrayCount(set), 1u);
    // The 0 is the high half of the marker 0x09, which stands for true.
    EXPECT_EQ(view.kindOf(view.arrayElement(set, 0)), 0);
    // A value of another kind gives nothing, but an index past the end of the set throws.
    EXPECT_EQ(view.integerAt(set), std::nullopt);
    EXPECT_EQ(view.dictValue(top, "absent"), std::nullopt);
    EXPECT_THROW(view.arrayElement(set, 1), PlistError);
    EXPECT_THROW(view.kindOf(*view.dictValue(top, "x")), PlistError); // the broken object, once read
}

TEST(BinaryPlistParser, DecodesValuesAtTheEdgesOfTheirRules) {
    auto parse = [](std::vector<std::string> objects) {
        return BinaryPlistParser(Bplist{std::move(objects)}.build()).run();
    };
    // Only the 8-byte form is signed; the same bits in four bytes give a large positive number.
    EXPECT_EQ(*parse({marker(1, 3) + std::string(8, '\xFF')})->get<int64_t>(), -1);
    EXPECT_EQ(*parse({marker(1, 2) + std::string(4, '\xFF')})->get<int64_t>(), 4'294'967'295);
    const std::string nan = "\x7F\xF8" + std::string(6, '\0');
    // A date that is not a number becomes 0, while a real keeps its NaN.
    EXPECT_EQ(parse({marker(3, 3) + nan})->get<PlistDate>()->secondsSince2001, 0.0);
    EXPECT_TRUE(std::isnan(*parse({marker(2, 3) + nan})->get<double>()));
    // A set of one reads as an array of one.
    auto set = parse({marker(12, 1) + refs({1}), marker(0, 9)});
    ASSERT_EQ(set->get<PlistArray>()->size(), 1u);
    EXPECT_TRUE(*set->get<PlistArray>()->at(0)->get<bool>());
    // A repeated key keeps its later value; UTF-16 with an unpaired surrogate is repaired.
    auto dict = parse({marker(13, 2) + refs({1, 1, 2, 3}), ascii("k"), marker(1, 0) + "\x01", marker(1, 0) + "\x02"});
    // References 1, 1 are the keys and 2, 3 the values, so the second entry holds the integer 2.
    EXPECT_EQ(*dict->find("k")->get<int64_t>(), 2);
    // 0xD800 is the first half of a surrogate pair, but 0x0041 cannot complete it. Only the broken
    // unit is replaced by U+FFFD, and the "A" after it survives.
    auto text = parse({marker(6, 2) + std::string("\xD8\x00\x00\x41", 4)});
    // The literal is split because "A" is a hex digit and would otherwise be read as part of the
    // escape before it.
    EXPECT_EQ(*text->get<std::string>(), "\xEF\xBF\xBD"
                                         "A");
}

TEST(BinaryPlistParser, AcceptsAMillionObjectsAndAnOffsetOfEight) {
    // One object at byte 8 that every one of the million table entries names.
    std::string bytes = "bplist00" + marker(0, 8);
    const uint64_t table = bytes.size();
    // With offsets one byte wide, each byte here is a whole table entry that points at byte 8.
    bytes += std::string(1'000'000, '\x08');
    bytes +=
        std::string(6, '\0') + char(1) + char(1) + Bplist::be(1'000'000, 8) + Bplist::be(0, 8) + Bplist::be(table, 8);
    EXPECT_FALSE(*BinaryPlistParser(bytes).run()->get<bool>());
}

TEST(BinaryPlistParser, NestingStopsBelowSixtyFiveLevels) {
    auto chain = [](int arrays) {
        Bplist plist;
        // Array i holds a single reference to object i + 1, so the object added after the loop
        // sits as deep as there are arrays, with the top at depth 0.
        for (int i = 0; i < arrays; ++i) plist.objects.push_back(array({uint64_t(i + 1)}));
        plist.objects.push_back(marker(0, 9));
        return plist.build();
    };
    EXPECT_EQ(failure(chain(64)), "parsed"); // the innermost value sits at depth 64
    EXPECT_EQ(failure(chain(65)), "Binary property list nests too deeply. [72]");
}

TEST(BinaryPlistParser, CountsEveryReferenceToASharedObject) {
    // 2,000 objects: a top array of 2,000 references to one array of 1,000
    // references: 2,002,001 visits, though every count passes on its own.
    Bplist plist;
    plist.refWidth = 2;
    // One visit for the top, 2,000 for the inner array and 2,000 × 1,000 for its elements make the
    // 2,002,001.
    plist.objects.push_back(array(std::vector<uint64_t>(2000, 1), 2));
    plist.objects.push_back(array(std::vector<uint64_t>(1000, 2), 2));
    while (plist.objects.size() < 2000) plist.objects.push_back(marker(0, 8));
    EXPECT_EQ(failure(plist.build()), "Binary property list references too many objects. [74]");

    // A shared chain 63 levels high, fine under the top array at depth 1 and
    // one level too deep when referenced again from depth 2.
    Bplist deep;
    // Through object 1 directly, the last object (65) sits at depth 64 and passes. Through object
    // 2 the same chain starts one level lower and ends at depth 65. A parser that reuses finished
    // objects must therefore still account for their height.
    deep.objects.push_back(array({1, 2}));
    deep.objects.push_back(array({3}));
    deep.objects.push_back(array({1}));
    for (uint64_t i = 3; i <= 64; ++i) deep.objects.push_back(array({i + 1}));
    deep.objects.push_back(marker(0, 9));
    EXPECT_EQ(failure(deep.build()), "Binary property list nests too deeply. [72]");
}

TEST(BinaryPlistParser, SharesADataObjectInsteadOfCopyingIt) {
    // 1,400 × 1,400 references to one 40 KB data object: about 80 GB if each
    // reference were copied. Parsed in a child held to 1 GiB of address space.
    Bplist plist;
    plist.refWidth = 2;
    // This makes 1 + 1,400 + 1,960,000 = 1,961,401 visits, fewer than the 2,002,001 refused above,
    // so the reference limit does not step in before memory matters.
    plist.objects.push_back(array(std::vector<uint64_t>(1400, 1), 2));
    plist.objects.push_back(array(std::vector<uint64_t>(1400, 2), 2));
    plist.objects.push_back(marker(4, 15) + marker(1, 1) + Bplist::be(40000, 2) + std::string(40000, 'x'));
    while (plist.objects.size() < 1400) plist.objects.push_back(marker(0, 8)); // counts may not exceed objects
    const std::string bytes = plist.build();
    // The memory limit cannot be raised again once its hard value is lowered, so it is set in a
    // child and the test process keeps its own.
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
#if !defined(__SANITIZE_ADDRESS__)
        // Left out under AddressSanitizer, which reserves far more address space than this for
        // itself.
        struct rlimit limit = {1ull << 30, 1ull << 30};
        ::setrlimit(RLIMIT_AS, &limit);
#endif
        // The child leaves through _exit on both paths, so it does not go on to run the remaining
        // tests. Status 1 means a wrong shape or separate copies, 2 an exception such as a failed
        // allocation.
        try {
            auto top = BinaryPlistParser(bytes).run();
            const auto& outer = *top->get<PlistArray>();
            const auto& inner = *outer.back()->get<PlistArray>();
            ::_exit(outer.size() == 1400 && inner.front().get() == inner.back().get() ? 0 : 1);
        } catch (...) {
            ::_exit(2);
        }
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child ended by a signal has no exit status, so WIFEXITED comes first.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// The plain-value reader takes binary lists from the bounded parser, and its
// copy of shared objects has a budget.
TEST(PlistParse, PropertyListReaderUsesTheBoundedParserForBinary) {
    Bplist plain{{marker(13, 1) + refs({1, 2}), ascii("k"), marker(1, 0) + "\x07"}};
    auto value = parsePropertyList(plain.build());
    ASSERT_TRUE(value);
    EXPECT_EQ(*value->find("k")->integer(), 7);
    // This reader reports a refused list as an empty result, not as a PlistError.
    EXPECT_EQ(parsePropertyList(Bplist{{marker(7, 0)}}.build()), std::nullopt);

    // The parser alone accepts this shape, as the test before shows, so the refusal comes from
    // copying the shared data into plain values.
    Bplist bomb;
    bomb.refWidth = 2;
    bomb.objects.push_back(array(std::vector<uint64_t>(1400, 1), 2));
    bomb.objects.push_back(array(std::vector<uint64_t>(1400, 2), 2));
    bomb.objects.push_back(marker(4, 15) + marker(1, 1) + Bplist::be(40000, 2) + std::string(40000, 'x'));
    while (bomb.objects.size() < 1400) bomb.objects.push_back(marker(0, 8));
    EXPECT_EQ(parsePropertyList(bomb.build()), std::nullopt);
}

TEST(PlistParse, XmlGoesToLibplistAfterTheNestingScan) {
    auto xml = [](int depth) {
        std::string open, close;
        for (int i = 0; i < depth; ++i) {
            open += "<array>";
            close += "</array>";
        }
        return "<?xml version=\"1.0\"?><plist version=\"1.0\">" + open + "<true/>" + close + "</plist>";
    };
    // The same bound as for binary lists: 64 arrays around a value pass and 65 do not.
    EXPECT_NO_THROW(parsePlist(xml(64)));
    EXPECT_THROW(parsePlist(xml(65)), PlistError);
    auto dict = parsePlist("<plist><dict><key>n</key><integer>-1</integer><key>e</key><array/><key>d</key>"
                           "<date>2001-01-01T00:01:00Z</date></dict></plist>");
    EXPECT_EQ(*dict->find("n")->get<int64_t>(), -1);
    // Dates count from the start of 2001 in UTC, so one minute past it is 60 seconds.
    EXPECT_EQ(dict->find("d")->get<PlistDate>()->secondsSince2001, 60.0);
    // Text that is neither binary nor XML is refused.
    EXPECT_THROW(parsePlist("{ a = b; }"), PlistError);
}

// What libplist cannot take never reaches it, on either road: a NUL character
// (its string getter asserts and the process dies) and more elements than any
// real list holds (its duplicate-key search is quadratic).
TEST(PlistParse, XmlScanRefusesNulAndElementFloods) {
    using namespace std::string_literals;
    auto wrap = [](const std::string& body) {
        return "<?xml version=\"1.0\"?><plist><dict>" + body + "</dict></plist>";
    };
    // Covers a raw NUL in a string, a key and a CDATA section, and one spelled as a decimal or
    // hexadecimal character reference. The rows with a raw NUL need the s suffix, or the literal
    // would end there.
    const std::string refused[] = {
        wrap("<key>a</key><string>x\0y</string>"s),
        wrap("<key>a\0b</key><string>x</string>"s),
        wrap("<key>a</key><string>x&#0;y</string>"),
        wrap("<key>a&#x00;</key><string>x</string>"),
        wrap("<key>a</key><string><![CDATA[x\0y]]></string>"s),
    };
    for (const auto& xml : refused) {
        EXPECT_THROW(parsePlist(xml), PlistError);
        EXPECT_EQ(parsePropertyList(xml), std::nullopt);
    }
    // Other character references still pass: 0x41 is "A" and 10 is the line feed.
    EXPECT_EQ(*parsePropertyList(wrap("<key>a</key><string>&#x41;&#10;</string>"))->find("a")->string(), "A\n");

    auto array = [](int64_t elements) { // plist and array count too
        std::string items;
        for (int64_t i = 0; i < elements - 2; ++i) items += "<true/>";
        return "<plist><array>" + items + "</array></plist>";
    };
    EXPECT_EQ(parsePlist(array(kPlistMaxXmlElements))->get<PlistArray>()->size(), size_t(kPlistMaxXmlElements - 2));
    EXPECT_THROW(parsePlist(array(kPlistMaxXmlElements + 1)), PlistError);
    std::string keys;
    // No key repeats, so a search for duplicates would have to compare each one with all those
    // before it.
    for (int i = 0; i < 400'000; ++i) keys += "<key>k" + std::to_string(i) + "</key><true/>";
    EXPECT_EQ(parsePropertyList(wrap(keys)), std::nullopt); // refused before libplist's dictionary search
}

} // namespace
} // namespace orvel::platform
