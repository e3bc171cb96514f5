/*
 * Opens the real folder dialog once per case, inspects it from a timer while it is modal, and
 * rejects it so that the blocking call returns.
 */
#include "app/services/file_panels.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QTimer>

#include "support/temp_home.h"

namespace orvel::app {
namespace {

// A folder panel's title is its few words; the request's sentence shows whole
// inside the panel, not cut in the title bar.
TEST(FilePanels, AFolderPanelShowsItsMessageInsideAndAShortTitle) {
    test::TempHome home;
    const QString sentence = QStringLiteral("Choose a folder of photos to scan for faces. Nothing is uploaded.");
    // With a title of its own the panel shows that; with an empty one it falls back to the first
    // field of the request, "Choose".
    const struct {
        QString title, shownTitle;
    } cases[] = {{QStringLiteral("Choose a Photo Folder"), QStringLiteral("Choose a Photo Folder")},
                 {QString(), QStringLiteral("Choose")}};
    for (const auto& c : cases) {
        QString title, message;
        // Has to be queued before chooseFolderFor(), which blocks; the dialog's own event loop
        // then fires it.
        QTimer::singleShot(50, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            ASSERT_TRUE(dialog);
            title = dialog->windowTitle();
            if (auto* label = dialog->findChild<QLabel*>(QStringLiteral("message")); label && label->isVisible())
                message = label->text();
            // Ends the modal loop; the rejected dialog is why no folder is chosen below.
            dialog->reject();
        });
        const auto chosen = FilePanels::dialogs().chooseFolderFor(
            {QStringLiteral("Choose"), sentence, false, QString::fromStdString(home.home()), c.title});
        EXPECT_FALSE(chosen);
        EXPECT_EQ(title, c.shownTitle);
        EXPECT_EQ(message, sentence);
    }
}

} // namespace
} // namespace orvel::app
