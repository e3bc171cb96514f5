#include <gtest/gtest.h>

#include "app/shell/workspace.h"

namespace orvel::app {
namespace {

// A scheme nothing on this desktop handles (a Mac settings pane) opens
// nothing and says so, instead of letting xdg-open report an error window.
TEST(DesktopWorkspace, AUrlOfAnUnhandledSchemeIsNotOpened) {
    DesktopWorkspace workspace;
    EXPECT_FALSE(workspace.open(
        QUrl(QStringLiteral("x-apple.systempreferences:com.apple.preference.security?Privacy_AllFiles"))));
    EXPECT_FALSE(workspace.open(QUrl()));
}

} // namespace
} // namespace orvel::app
