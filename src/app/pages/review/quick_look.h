#pragma once
// A small preview window over the highlighted files: pictures, plain text, the
// first page of a PDF, else the file's large icon. Arrow keys step through.
#include <string>
#include <vector>

#include <QDialog>

class QLabel;
class QPlainTextEdit;
class QStackedLayout;

namespace orvel::app {

class QuickLookWindow : public QDialog {
    Q_OBJECT
public:
    explicit QuickLookWindow(QWidget* parent = nullptr);
    void show(std::vector<std::string> files, const std::string& current);
    // The same list and file while open, without taking the focus: the
    // preview follows a selection moved elsewhere.
    void follow(std::vector<std::string> files, const std::string& current);
    const std::string& currentFile() const;

signals:
    // The user stepped to another file (arrow keys); not sent by show().
    void stepped(const QString& path);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void showCurrent();

    std::vector<std::string> files_;
    size_t index_ = 0;
    int generation_ = 0;
    QLabel* title_;
    QLabel* picture_;
    QPlainTextEdit* text_;
    QStackedLayout* stack_;
};

} // namespace orvel::app
