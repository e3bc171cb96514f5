// Test entry for executables that need a QApplication (widgets, models with signals).
#include <gtest/gtest.h>

#include <QApplication>

#include "support_qt/land_left_work.h"

int main(int argc, char** argv) {
    // Tests never need a display; CTest's test listing runs without its environment.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    orvel::test::landLeftWork();
    return result;
}
