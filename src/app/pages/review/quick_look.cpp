/*
 * Shows one file at a time from a list, as a picture, as text or as its icon. show() and the arrow
 * keys both end in showCurrent(), which puts up the icon at once and loads the real preview in the
 * background. A generation counter ties each result to the file it was loaded for, so a slow load
 * cannot replace the preview of a later file.
 */
#include "app/pages/review/quick_look.h"

#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QStackedLayout>
#include <QVBoxLayout>

#include "app/pages/review/review_table.h"
#include "app/pages/review/thumbnails.h"
#include "app/services/background.h"

namespace orvel::app {

namespace {
// Carries the worker's result. It holds a QImage because a QPixmap belongs to the GUI thread; the
// conversion happens in the result callback.
struct Preview {
    QImage image;
    QString text;
};
} // namespace

QuickLookWindow::QuickLookWindow(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Preview"));
    resize(720, 560);
    auto* column = new QVBoxLayout(this);
    title_ = new QLabel(this);
    // Plain text keeps a file name that contains markup from being rendered as rich text.
    title_->setTextFormat(Qt::PlainText);
    title_->setAlignment(Qt::AlignCenter);
    column->addWidget(title_);
    stack_ = new QStackedLayout;
    picture_ = new QLabel(this);
    picture_->setAlignment(Qt::AlignCenter);
    picture_->setTextFormat(Qt::PlainText);
    text_ = new QPlainTextEdit(this);
    text_->setReadOnly(true);
    stack_->addWidget(picture_);
    stack_->addWidget(text_);
    column->addLayout(stack_, 1);
}

const std::string& QuickLookWindow::currentFile() const {
    // Gives the returned reference something to point at before a list has been set.
    static const std::string none;
    return index_ < files_.size() ? files_[index_] : none;
}

void QuickLookWindow::show(std::vector<std::string> files, const std::string& current) {
    follow(std::move(files), current);
    QDialog::show();
    raise();
    activateWindow();
}

void QuickLookWindow::follow(std::vector<std::string> files, const std::string& current) {
    files_ = std::move(files);
    auto found = std::find(files_.begin(), files_.end(), current);
    // A file missing from the list is put in front, so the list has at least one entry and index_
    // is valid after this call.
    if (found == files_.end()) {
        files_.insert(files_.begin(), current);
        found = files_.begin();
    }
    index_ = static_cast<size_t>(found - files_.begin());
    showCurrent();
}

void QuickLookWindow::keyPressEvent(QKeyEvent* event) {
    if (files_.size() > 1 && (event->key() == Qt::Key_Right || event->key() == Qt::Key_Down)) {
        index_ = (index_ + 1) % files_.size();
        showCurrent();
        emit stepped(QString::fromStdString(currentFile()));
        return;
    }
    if (files_.size() > 1 && (event->key() == Qt::Key_Left || event->key() == Qt::Key_Up)) {
        // index_ is unsigned, so the size is added before subtracting. From index 0 of 3 files
        // this gives (0 + 3 - 1) % 3 = 2, the last file.
        index_ = (index_ + files_.size() - 1) % files_.size();
        showCurrent();
        emit stepped(QString::fromStdString(currentFile()));
        return;
    }
    if (event->key() == Qt::Key_Space) {
        close();
        return;
    }
    QDialog::keyPressEvent(event);
}

void QuickLookWindow::showCurrent() {
    const auto& path = currentFile();
    QFileInfo info(QString::fromStdString(path));
    title_->setText(info.fileName());
    core::ReviewItem item;
    item.path = path;
    item.name = info.fileName().toStdString();
    item.isDirectory = info.isDir();
    picture_->setPixmap(FileIcons::icon(item).pixmap(128, 128));
    stack_->setCurrentWidget(picture_);
    int generation = ++generation_;
    // The label may still be small before its first layout, so at least 640 x 480 is requested, in
    // device pixels: 1280 x 960 at a ratio of 2.
    QSize target = picture_->size().expandedTo(QSize(640, 480)) * devicePixelRatioF();
    runInBackground(
        this,
        [path, target] {
            Preview preview;
            preview.image = Thumbnails::load(path, target);
            if (preview.image.isNull()) preview.text = Thumbnails::textPreview(path);
            return preview;
        },
        [this, generation](Preview preview) {
            if (generation != generation_) return;
            if (!preview.image.isNull()) {
                auto pixmap = QPixmap::fromImage(preview.image);
                // Without the ratio, an image loaded in device pixels would be drawn too large on
                // a scaled display.
                pixmap.setDevicePixelRatio(devicePixelRatioF());
                picture_->setPixmap(pixmap);
            } else if (!preview.text.isEmpty()) {
                text_->setPlainText(preview.text);
                stack_->setCurrentWidget(text_);
            }
        });
}

} // namespace orvel::app
