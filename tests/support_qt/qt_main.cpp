// Test entry for executables that need a QApplication (widgets, models with signals).
#include "support_qt/run_qt_tests.h"

int main(int argc, char** argv) {
    return orvel::test::qt::runQtTests(argc, argv);
}
