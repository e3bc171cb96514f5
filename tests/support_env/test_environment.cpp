// Every test executable knows where the source and build trees are, also when
// started by hand. CTest cannot pass more than one variable through the test
// discovery properties, so they are compiled in and exported at start-up.
#include <cstdlib>

namespace {

const bool exported = [] {
    setenv("ORVEL_SOURCE_DIR", ORVEL_TEST_SOURCE_DIR, 0);
    setenv("ORVEL_BINARY_DIR", ORVEL_TEST_BINARY_DIR, 0);
    return true;
}();

} // namespace
