// Test entry for executables that use the image pool: started as
// `<tests> decode` the executable is the pool's helper, as the orvel binary
// is. A file whose name begins with "hang-" or "crash-" makes the helper hang
// or crash before it answers, and "hog-" makes it ask for more memory than
// its limit allows, so tests can watch the pool deal with each.
#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

#include "platform/imaging/image_helper.h"
#include "platform/paths.h"

#ifdef ORVEL_TEST_QT
#include "support_qt/run_qt_tests.h"
#endif

namespace {

void misbehave(const orvel::platform::imaging::ImageRequest& request) {
    const std::string name = orvel::platform::lastComponent(request.path);
    if (name.rfind("hang-", 0) == 0)
        for (;;) ::pause();
    if (name.rfind("crash-", 0) == 0) std::raise(SIGSEGV);
    if (name.rfind("hog-", 0) == 0) {
        // Beyond the helper's address-space limit: the allocation fails and the helper ends.
        std::vector<char> hog(size_t(8) << 30);
        ::write(-1, hog.data(), 1);
    }
}

} // namespace

int main(int argc, char** argv) {
    if (auto status = orvel::platform::imaging::runImageHelperIfAsked(argc, argv, {misbehave})) return *status;
#ifdef ORVEL_TEST_QT
    return orvel::test::qt::runQtTests(argc, argv);
#else
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
#endif
}
