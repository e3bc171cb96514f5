#pragma once
// What the page demos share: a workspace that prints what it was asked to do,
// an event loop run until a condition holds, and a screenshot after a settle.
#include <QApplication>
#include <QElapsedTimer>
#include <QStringList>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <iostream>

#include "app/shell/workspace.h"

namespace orvel::test::demo {

class PrintingWorkspace : public app::Workspace {
public:
    using Workspace::revealInFileManager;
    void revealInFileManager(const QStringList& paths) override {
        for (const auto& p : paths) std::cout << "reveal " << p.toStdString() << "\n";
    }
    bool open(const QUrl& url) override {
        std::cout << "open " << url.toString().toStdString() << "\n";
        return false;
    }
    void copyToClipboard(const QString& text) override { std::cout << "copy " << text.toStdString() << "\n"; }
};

inline void spin(const std::function<bool()>& until, int ms = 30000) {
    QElapsedTimer timer;
    timer.start();
    while (!until() && timer.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Waits settleMs for animations and late paints, then saves DIR/NAME.png.
inline void shot(QWidget& widget, const QString& dir, const char* name, int settleMs) {
    spin([] { return false; }, settleMs);
    widget.grab().save(dir + "/" + name + ".png");
    std::cout << name << "\n";
}

} // namespace orvel::test::demo
