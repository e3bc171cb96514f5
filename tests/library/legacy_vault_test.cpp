/*
 * Reads vaults in the older Electron format: finding the folder, checking the password, listing
 * the manifest and restoring entries to a destination. The vaults are produced by a Python script
 * from a JSON spec, so the reader is not tested against its own writer. Two kinds of trouble are
 * kept apart throughout: an entry that cannot be placed is skipped with a reason and the rest
 * continues, while damaged data throws and stops the run, leaving earlier entries restored. Spec
 * fields such as blob, flipTag and ivOverride ask the script for a particular kind of damage.
 */
#include "library/legacy_vault.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "library/aes_gcm.h"
#include "library/vault_test_support.h"
#include "platform/process_runner.h"
#include "support/temp_home.h"

namespace orvel::library {
namespace {

namespace fs = std::filesystem;
using orvel::test::readFile;
using orvel::test::TempHome;
using orvel::test::writeFile;
using test::failureOf;
using Json = nlohmann::json;
namespace Legacy = LegacyElectronVault;

platform::SecretBytes password(std::string_view text) {
    return platform::SecretBytes::fromText(text);
}

// Covers the ordinary entry; tests that need a damaged one spell out the JSON object with its
// extra fields.
Json entry(const std::string& id, const std::string& relativePath, const std::string& content) {
    return Json{{"id", id}, {"relativePath", relativePath}, {"content", content}};
}

// Writes a vault with the independent Python writer.
std::string makeVault(const TempHome& home, const Json& spec, const std::string& name = "Private Photos.dornwhisk") {
    // Vaults go under Old and restored files under Out, so a listing of the destination never
    // includes the vault's own files.
    const std::string vault = home.path("Old/" + name);
    fs::create_directories(home.path("Old"));
    const std::string specPath = home.path("spec.json");
    writeFile(specPath, spec.dump());
    platform::ProcessOptions options;
    // The script is located through ORVEL_SOURCE_DIR, which must be set in the environment of the
    // test run.
    options.argv = {"/usr/bin/python3",
                    std::string(std::getenv("ORVEL_SOURCE_DIR")) + "/tests/library/tools/make_legacy_vault.py", vault,
                    specPath};
    const auto result = platform::runProcess(options);
    // A fatal assertion is not possible in a function that returns a value, so after a failed
    // script the caller goes on and fails too; the script's error output is attached here to
    // explain it.
    EXPECT_TRUE(result.succeeded()) << result.standardError;
    return vault;
}

TEST(LegacyVaultTest, FindTakesTheFirstNameWithAVaultFile) {
    TempHome home;
    EXPECT_FALSE(Legacy::find(home.path("Old")));
    // This folder has the preferred name but no vault.json yet, so the search has to pass over it
    // and take the second name.
    fs::create_directories(home.path("Old/Private Photos.dornwhisk"));
    writeFile(home.path("Old/Private Photos.orvel/vault.json"), "{}");
    EXPECT_EQ(Legacy::find(home.path("Old")), home.path("Old/Private Photos.orvel"));
    writeFile(home.path("Old/Private Photos.dornwhisk/vault.json"), "{}");
    // Now both folders qualify and the .dornwhisk name wins, which shows that the order of names
    // decides and not the order of creation.
    EXPECT_EQ(Legacy::find(home.path("Old")), home.path("Old/Private Photos.dornwhisk"));
}

TEST(LegacyVaultTest, ListsAndRestoresWhatIsSafeAndFree) {
    TempHome home;
    // Each entry probes one rule: a path that climbs out, a path used twice, a target already
    // there, and identifiers of several shapes. Letters of other scripts and an empty identifier
    // are accepted; a slash, a dot or a dash is not. The entry with the slash has no blob at all
    // and is still skipped for its identifier, so that check comes before the blob is looked up.
    const Json spec = {
        {"password", "correct horse"},
        {"entries",
         {entry("a1", "Trip/a.jpg", "first"), entry("slash", "b.jpg", "b"), entry("x9", "../x", "escape"),
          entry("x10", "Trip/a.jpg", "duplicate"), entry("d0t", "taken.jpg", "new"),
          entry("\xce\xb1\xd9\xa3", "greek-and-arabic.jpg", "letters of any script"), entry("", "empty-id.jpg", ""),
          Json{{"id", "has/slash"}, {"relativePath", "s.jpg"}, {"content", "s"}, {"blob", false}},
          entry("has.dot", "d.jpg", "d"), entry("has-dash", "e.jpg", "e")}},
    };
    const std::string vault = makeVault(home, spec);
    EXPECT_EQ(Legacy::readMeta(vault).relativeVaultPath, "Private Photos.dornwhisk");

    const auto list = Legacy::entries(vault, password("correct horse"));
    // Listing filters nothing: all ten entries appear, including those that unlocking will skip.
    ASSERT_EQ(list.size(), 10u);
    // The second value is the size of the content in bytes, 5 for "first".
    EXPECT_EQ(list[0], std::make_pair(std::string("Trip/a.jpg"), int64_t(5)));

    const std::string out = home.path("Out");
    // Placed before unlocking, so the entry for taken.jpg meets a file that is not the vault's and
    // must not replace it.
    writeFile(out + "/taken.jpg", "old");
    const VaultUnlockResult result = Legacy::unlock(vault, password("correct horse"), out);
    // The first entry for Trip/a.jpg is restored, which makes the later one with the same path a
    // collision. Restored and skipped together account for all ten, 4 + 6.
    EXPECT_EQ(result.restored,
              (std::vector<std::string>{"Trip/a.jpg", "b.jpg", "greek-and-arabic.jpg", "empty-id.jpg"}));
    EXPECT_EQ(result.skipped, (std::vector<std::string>{"../x", "Trip/a.jpg", "taken.jpg", "s.jpg", "d.jpg", "e.jpg"}));
    // Reasons run parallel to the skipped list: the reason at an index belongs to the path at the
    // same index.
    EXPECT_EQ(result.reasons, (std::vector<std::string>{
                                  "Its recorded path would leave the destination folder.",
                                  "Something is already there.",
                                  "Something is already there.",
                                  "Its blob identifier is not one this vault writes.",
                                  "Its blob identifier is not one this vault writes.",
                                  "Its blob identifier is not one this vault writes.",
                              }));
    // Comparing the whole destination also catches stray files, and shows that "old" and "first"
    // were not overwritten.
    EXPECT_EQ(test::filesIn(out), (std::map<std::string, std::string>{{"Trip/a.jpg", "first"},
                                                                      {"b.jpg", "b"},
                                                                      {"greek-and-arabic.jpg", "letters of any script"},
                                                                      {"empty-id.jpg", ""},
                                                                      {"taken.jpg", "old"}}));
    // From Out, the path ../x would land directly in the temporary home.
    EXPECT_FALSE(fs::exists(home.path("x")));
}

TEST(LegacyVaultTest, RefusalsCarryTheirTexts) {
    // A verifier or verifier salt that is not valid hex is reported as a wrong password, whereas a
    // bad salt for the key is reported as damage. The distinction matters to the user: the first
    // invites another try, the second does not.
    const struct {
        const char* name;
        Json spec;
        std::string expected;
    } cases[] = {
        {"wrong password", {{"password", "other"}}, "Incorrect password."},
        {"verifier not hex", {{"metaOverrides", {{"verifier", "zz"}}}}, "Incorrect password."},
        {"verifier salt not hex", {{"metaOverrides", {{"verifierSalt", "abc"}}}}, "Incorrect password."},
        {"salt not hex", {{"metaOverrides", {{"salt", "0g"}}}}, "The vault is damaged or unreadable (salt)."},
        {"meta without salt",
         {{"metaOverrides", {{"salt", nullptr}}}},
         "The vault is damaged or unreadable (vault.json)."},
        {"meta with text version",
         {{"metaOverrides", {{"version", "1"}}}},
         "The vault is damaged or unreadable (vault.json)."},
        {"base64 with a line break", {{"dataLineBreak", true}}, "The vault is damaged or unreadable (manifest.enc)."},
        {"no manifest", {{"noManifest", true}}, "The vault is damaged or unreadable (manifest.enc)."},
        {"manifest tag flipped", {{"flipManifestTag", true}}, "The data failed AES-GCM authentication."},
    };
    for (const auto& c : cases) {
        TempHome home;
        // Written under "secret"; read with the case's password, if any.
        Json spec = c.spec;
        // Replaces the password in the copy only. The case itself keeps its own, so "wrong
        // password" writes the vault under "secret" and then tries "other".
        spec["password"] = "secret";
        spec["entries"] = Json::array({entry("a", "a.jpg", "a")});
        const std::string vault = makeVault(home, spec);
        const std::string tried = c.spec.value("password", std::string("secret"));
        EXPECT_EQ(failureOf([&] { Legacy::entries(vault, password(tried)); }), c.expected) << c.name;
    }
    TempHome home;
    // A folder without a vault has its own message, so that it is not mistaken for a damaged one.
    EXPECT_EQ(failureOf([&] { Legacy::entries(home.path("nothing"), password("x")); }),
              "No Electron-format vault found in this folder.");
}

TEST(LegacyVaultTest, DamagedWrappersAndFifosAreMalformed) {
    TempHome home;
    const std::string vault = makeVault(home, {{"password", "pw"}, {"entries", Json::array()}});
    // A vault without entries is valid: the list is empty and unlocking gives a result with
    // nothing restored or skipped.
    EXPECT_TRUE(Legacy::entries(vault, password("pw")).empty());
    EXPECT_EQ(Legacy::unlock(vault, password("pw"), home.path("Out")), VaultUnlockResult{});

    const Json wrapper = Json::parse(readFile(vault + "/manifest.enc"));
    // Works on a copy of the intact wrapper, so each case has exactly one damaged field and the
    // error can only come from that one.
    const auto withField = [&](const char* key, const Json& value) {
        Json copy = wrapper;
        copy[key] = value;
        return copy.dump();
    };
    // The detail tells which stage refused: "iv/tag" for a nonce or tag that cannot be used,
    // "manifest.enc" for a wrapper of the wrong shape or data that is not strict base64. A space
    // between two otherwise valid base64 groups is enough to be refused.
    const struct {
        std::string manifest;
        std::string detail;
    } cases[] = {
        {withField("iv", "0011"), "iv/tag"},                 // a nonce shorter than 12 bytes
        {withField("iv", std::string(2048, 'a')), "iv/tag"}, // 1,024 bytes: longer than the cipher takes
        {withField("iv", "xyz"), "iv/tag"},                  // not hex
        {withField("authTag", "0g"), "iv/tag"},              // not hex
        {withField("data", 5), "manifest.enc"},              // not text
        {withField("data", "Zm9v YmFy"), "manifest.enc"},
        {"[]", "manifest.enc"},
    };
    for (const auto& c : cases) {
        writeFile(vault + "/manifest.enc", c.manifest);
        EXPECT_EQ(failureOf([&] { Legacy::entries(vault, password("pw")); }),
                  "The vault is damaged or unreadable (" + c.detail + ").")
            << c.manifest;
    }
    // Four bytes of valid hex pass the format check, so the refusal comes from authentication. A
    // shortened tag must not be accepted, as it would be far easier to match by chance.
    writeFile(vault + "/manifest.enc", withField("authTag", "00112233"));
    EXPECT_EQ(failureOf([&] { Legacy::entries(vault, password("pw")); }), "The data failed AES-GCM authentication.");

    // The regular file has to go first, because mkfifo fails on a path that exists.
    fs::remove(vault + "/manifest.enc");
    ASSERT_EQ(::mkfifo((vault + "/manifest.enc").c_str(), 0600), 0);
    // Nobody writes to the FIFO, so a plain blocking open would hang here; it has to be refused as
    // damage instead.
    EXPECT_EQ(failureOf([&] { Legacy::entries(vault, password("pw")); }),
              "The vault is damaged or unreadable (manifest.enc).");
}

// An entry the destination cannot take (a name too long for its file system,
// in a folder still to be made) is skipped with its reason; the rest comes back.
TEST(LegacyVaultTest, ANameTooLongForTheDestinationIsSkipped) {
    TempHome home;
    std::string cjk; // 100 characters of three bytes each: 300 bytes
    // With ".jpg" the name comes to 304 bytes, above the 255 that common Linux file systems allow,
    // although it has just 104 characters. A limit counted in characters would let it through.
    for (int i = 0; i < 100; ++i) cjk += "\xe7\x85\xa7";
    const std::string vault = makeVault(
        home,
        {{"password", "pw"},
         {"entries",
          {entry("one", "1.jpg", "1"), entry("long", "New/" + cjk + ".jpg", "long"), entry("three", "3.jpg", "3")}}});
    // The entry after the long one is restored as well, so the failure to create a file does not
    // end the run.
    const auto result = Legacy::unlock(vault, password("pw"), home.path("Out"));
    EXPECT_EQ(result.restored, (std::vector<std::string>{"1.jpg", "3.jpg"}));
    EXPECT_EQ(result.skipped, std::vector<std::string>{"New/" + cjk + ".jpg"});
    EXPECT_EQ(result.reasons, std::vector<std::string>{"A name in its path is too long for this file system."});
    EXPECT_EQ(test::filesIn(home.path("Out")), (std::map<std::string, std::string>{{"1.jpg", "1"}, {"3.jpg", "3"}}));
}

TEST(LegacyVaultTest, AnEntryNonceTheCipherRefusesIsMalformed) {
    TempHome home;
    // 2048 zeros are valid hex for 1,024 bytes, so the nonce can be decoded and is refused for its
    // length.
    const std::string vault = makeVault(
        home,
        {{"password", "pw"},
         {"entries",
          {entry("one", "1.jpg", "1"),
           Json{{"id", "two"}, {"relativePath", "2.jpg"}, {"content", "2"}, {"ivOverride", std::string(2048, '0')}}}}});
    // Unlike a name that does not fit, a bad nonce means the vault itself is damaged, so unlocking
    // throws instead of skipping.
    EXPECT_EQ(failureOf([&] { Legacy::unlock(vault, password("pw"), home.path("Out")); }),
              "The vault is damaged or unreadable (iv/tag).");
    // Entries are restored one by one in manifest order, and what was finished before the failure
    // stays.
    EXPECT_EQ(test::filesIn(home.path("Out")), (std::map<std::string, std::string>{{"1.jpg", "1"}}));
}

TEST(LegacyVaultTest, AMissingBlobStopsAfterTheEarlierEntries) {
    TempHome home;
    // The entry without a blob sits in the middle, to show both that the first stays restored and
    // that the third is not reached.
    const std::string vault =
        makeVault(home, {{"password", "pw"},
                         {"entries",
                          {entry("one", "1.jpg", "1"),
                           Json{{"id", "two"}, {"relativePath", "2.jpg"}, {"content", "2"}, {"blob", false}},
                           entry("three", "3.jpg", "3")}}});
    const std::string out = home.path("Out");
    // The message names the entry's path rather than its identifier, which is what the user can
    // recognise.
    EXPECT_EQ(failureOf([&] { Legacy::unlock(vault, password("pw"), out); }),
              "The vault is damaged or unreadable (missing blob for 2.jpg).");
    EXPECT_EQ(test::filesIn(out), (std::map<std::string, std::string>{{"1.jpg", "1"}}));
}

TEST(LegacyVaultTest, ABlobThatFailsItsTagLeavesNothingBehind) {
    TempHome home;
    // GCM can confirm its tag only after all data has been processed, so decrypted bytes exist
    // before they are known to be genuine. They must not remain at the target once the tag fails.
    const std::string vault =
        makeVault(home, {{"password", "pw"},
                         {"entries",
                          {entry("one", "1.jpg", "1"),
                           Json{{"id", "two"}, {"relativePath", "sub/2.jpg"}, {"content", "2"}, {"flipTag", true}}}}});
    const std::string out = home.path("Out");
    EXPECT_EQ(failureOf([&] { Legacy::unlock(vault, password("pw"), out); }),
              "The data failed AES-GCM authentication.");
    // Only the earlier entry is there; neither sub/2.jpg nor any partial file is left in the
    // listing.
    EXPECT_EQ(test::filesIn(out), (std::map<std::string, std::string>{{"1.jpg", "1"}}));
}

TEST(LegacyVaultTest, MetaReadsAndWritesTheSameRecord) {
    Legacy::Meta meta{3, "then", "00", "11", "22", 4, std::nullopt};
    EXPECT_EQ(Legacy::detail::decodeMeta(Legacy::detail::encodeMeta(meta)), meta);
    // An absent path is left out of the JSON altogether instead of being written as null, and
    // decoding turns the missing key back into an empty optional.
    EXPECT_EQ(Legacy::detail::encodeMeta(meta).find("relativeVaultPath"), std::string::npos);
    meta.relativeVaultPath = "x";
    EXPECT_EQ(Legacy::detail::decodeMeta(Legacy::detail::encodeMeta(meta)), meta);
    // In the earlier product's order, compact, "/" as it is.
    const std::string text = R"({"version":1,"createdAt":"2024-05-01T10:00:00.000Z","salt":"a1","verifier":"b2",)"
                             R"("verifierSalt":"c3","fileCount":12,"relativeVaultPath":"Pictures/Private Photos"})";
    // Compares text rather than values, so a change in key order, spacing or slash escaping fails
    // here even though the record would still decode to the same fields.
    EXPECT_EQ(Legacy::detail::encodeMeta(*Legacy::detail::decodeMeta(text)), text);
}

} // namespace
} // namespace orvel::library
