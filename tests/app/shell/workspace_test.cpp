#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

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

class RevealRecorder : public DesktopWorkspace {
public:
    using DesktopWorkspace::revealInFileManager;
    void revealInFileManager(const QStringList& paths) override { revealed << paths; }
    QStringList revealed;
};

// Files that would run when opened are shown in the file manager instead;
// documents stay openable. Name and contents are both judged.
TEST(DesktopWorkspace, ProgramsScriptsAndDesktopEntriesAreRevealedNotRun) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const auto write = [&](const QString& name, const QByteArray& bytes) {
        QFile file(dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    };
    QFile elf(QStringLiteral("/bin/true"));
    ASSERT_TRUE(elf.open(QIODevice::ReadOnly));
    const QByteArray elfBytes = elf.readAll();

    const struct {
        QString path;
        bool runnable;
    } cases[] = {
        {write(QStringLiteral("install.sh"), "#!/bin/sh\necho hi\n"), true},
        {write(QStringLiteral("setup"), "#!/usr/bin/env python3\nprint(1)\n"), true},
        {write(QStringLiteral("tool"), elfBytes), true},
        {write(QStringLiteral("invoice.pdf"), elfBytes), true}, // a program behind a document's name
        {write(QStringLiteral("launcher.desktop"), "[Desktop Entry]\nType=Application\nName=x\nExec=sh -c true\n"),
         true},
        {write(QStringLiteral("report.pdf"), "%PDF-1.4\n1 0 obj\n<< /Type /Catalog >>\nendobj\ntrailer\n%%EOF\n"),
         false},
        {write(QStringLiteral("notes.txt"), "plain words\n"), false},
    };
    for (const auto& c : cases) EXPECT_EQ(Workspace::runsAsProgram(c.path), c.runnable) << c.path.toStdString();

    RevealRecorder workspace;
    EXPECT_FALSE(workspace.open(QUrl::fromLocalFile(cases[0].path)));
    EXPECT_FALSE(workspace.open(QUrl::fromLocalFile(cases[4].path)));
    EXPECT_EQ(workspace.revealed, (QStringList{cases[0].path, cases[4].path}));
}

} // namespace
} // namespace orvel::app
