#pragma once
// The body of a Qt test program's main: a QApplication around the tests,
// and the work they left running let land before it goes.
#include <gtest/gtest.h>

#include <QApplication>

#include "support_qt/qt_wait.h"

namespace orvel::test::qt {

inline int runQtTests(int argc, char** argv) {
    // Tests never need a display; CTest's test listing runs without its environment.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    landLeftWork();
    return result;
}

} // namespace orvel::test::qt
