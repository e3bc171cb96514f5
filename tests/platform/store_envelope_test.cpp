#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "platform/fs_ops.h"
#include "platform/store_envelope.h"
#include "support/run_as_unprivileged.h"
#include "support/temp_home.h"

using namespace orvel::platform;
using nlohmann::json;
using orvel::test::asideFiles;
using orvel::test::readFile;
using orvel::test::TempHome;
using orvel::test::writeFile;

TEST(StoreEnvelope, ReadsItsVersionKeepsOthersAndSetsDamageAside) {
    TempHome home;
    const std::string path = home.path("store/cache.json");
    StoreEnvelope file(path, {.key = "result", .version = 2, .style = {.escapeSlashes = true}});
    EXPECT_EQ(file.read(), std::nullopt); // missing

    file.write(json{{"path", "/a"}});
    EXPECT_EQ(readFile(path), R"({"result":{"path":"\/a"},"version":2})");
    EXPECT_EQ(file.read(), (json{{"path", "/a"}}));

    // Another version is an older or later Orvel's: left for the next write.
    for (const char* other : {R"({"result":{},"version":1})", R"({"result":{},"version":2.5})"}) {
        writeFile(path, other);
        EXPECT_EQ(file.read(), std::nullopt);
        EXPECT_EQ(readFile(path), other);
    }

    for (const std::string& damaged :
         {std::string("{\"result\":"), std::string(R"({"result":{}})"), std::string(R"({"result":{},"version":"2"})"),
          std::string(R"({"result":null,"version":2})"), std::string("[2]")}) {
        SCOPED_TRACE(damaged);
        std::filesystem::remove_all(home.path("store"));
        writeFile(path, damaged);
        EXPECT_EQ(file.read(), std::nullopt);
        EXPECT_FALSE(lexists(path));
        EXPECT_EQ(asideFiles(home.path("store")).size(), 1u);
    }
}

TEST(StoreEnvelope, AnUnreadableFileIsReportedAndKept) {
    TempHome home;
    const std::string path = home.path("store/cache.json");
    writeFile(path, "not JSON");
    ::chmod(home.root().c_str(), 0711);
    ::chmod(home.home().c_str(), 0777);
    ::chmod(home.path("store").c_str(), 0777);
    ::chmod(path.c_str(), 0);
    EXPECT_TRUE(orvel::test::runAsUnprivileged(
        [&] { EXPECT_THROW(StoreEnvelope(path, {.key = "result"}).read(), StoreReadError); }));
    ::chmod(path.c_str(), 0644);
    EXPECT_EQ(readFile(path), "not JSON");
}
