/*
 * Builds the main window and checks its title, its opening size and its minimum size.
 */
#include <gtest/gtest.h>

#include "app/shell/main_window.h"

TEST(MainWindow, HasTitleAndSizes) {
    orvel::app::MainWindow window;
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Orvel"));
    EXPECT_EQ(window.size(), QSize(1280, 820));
    EXPECT_EQ(window.minimumSize(), QSize(960, 640));
}
