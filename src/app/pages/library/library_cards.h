#pragma once
// The import cards of the Library page: the folders and scan switches, the
// scan and hash progress, what the scan found, its identical files, the copy
// into the library with its outcome, and the settings import from the earlier
// product. Each shows what the model holds and calls its operations; the
// ones that follow progress update in place (sync), the others are built
// afresh for each new result.
#include <functional>
#include <vector>

#include "design/card.h"

class QCheckBox;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace orvel::design {
class BusyIndicator;
class Notice;
class OrvelButton;
class TextLabel;
} // namespace orvel::design

namespace orvel::app {

class LibraryModel;
class Workspace;

class FoldersCard : public design::Card {
    Q_OBJECT
public:
    FoldersCard(LibraryModel& model, QWidget* parent = nullptr);
    void sync();

    design::OrvelButton* scanButton() const { return scan_; }
    design::TextLabel* sourcePath() const { return sourcePath_; }
    design::TextLabel* outputPath() const { return outputPath_; }
    design::OrvelButton* sourceButton() const { return sourceButton_; }
    design::OrvelButton* outputButton() const { return outputButton_; }
    design::OrvelButton* picturesButton() const { return pictures_; }
    design::TextLabel* vaultNote() const { return vaultNote_; }
    design::Notice* problem() const { return problem_; }
    const std::vector<QCheckBox*>& switches() const { return switches_; }

private:
    LibraryModel& model_;
    design::OrvelButton* scan_;
    design::TextLabel* sourcePath_;
    design::TextLabel* outputPath_;
    design::OrvelButton* sourceButton_;
    design::OrvelButton* outputButton_;
    QWidget* picturesRow_;
    design::OrvelButton* pictures_;
    QWidget* vaultRow_;
    design::TextLabel* vaultNote_;
    design::Notice* problem_;
    QWidget* switchRow_;
    std::vector<QCheckBox*> switches_;
};

class ProgressCard : public design::Card {
    Q_OBJECT
public:
    ProgressCard(LibraryModel& model, QWidget* parent = nullptr);
    void sync();
    design::TextLabel* line() const { return line_; }
    design::TextLabel* detail() const { return detail_; }
    QProgressBar* bar() const { return bar_; }

private:
    LibraryModel& model_;
    design::BusyIndicator* spinner_;
    design::TextLabel* line_;
    design::TextLabel* detail_;
    QProgressBar* bar_;
};

// "Found in …": figures, then the files by year and month.
design::Card* makeResultsCard(const LibraryModel& model, QWidget* parent);

// The identical-content report; the long list folds to eight groups.
design::Card* makeDuplicatesCard(const LibraryModel& model, bool showAll, std::function<void()> toggleShowAll,
                                 Workspace& workspace, QWidget* parent);

class BackupCard : public design::Card {
    Q_OBJECT
public:
    BackupCard(LibraryModel& model, QWidget* parent = nullptr);
    void sync();
    design::OrvelButton* startButton() const { return start_; }
    design::OrvelButton* cancelButton() const { return cancel_; }
    design::TextLabel* previewLine() const { return preview_; }
    QCheckBox* skipBox() const { return skip_; }
    QProgressBar* bar() const { return bar_; }
    design::TextLabel* progressLine() const { return progress_; }
    design::Notice* resultNotice() const { return result_; }
    design::Notice* syncNotice() const { return syncNote_; }

private:
    LibraryModel& model_;
    design::OrvelButton* start_;
    design::OrvelButton* cancel_;
    design::TextLabel* preview_;
    QCheckBox* skip_;
    QProgressBar* bar_;
    design::TextLabel* progress_;
    design::Notice* result_;
    design::Notice* syncNote_;
};

class MigrationCard : public design::Card {
    Q_OBJECT
public:
    MigrationCard(LibraryModel& model, QWidget* parent = nullptr);
    void sync();
    design::OrvelButton* copyButton() const { return copy_; }
    QWidget* body() const { return body_; }

private:
    LibraryModel& model_;
    design::OrvelButton* copy_;
    QWidget* body_;
    QVBoxLayout* bodyLayout_;
};

} // namespace orvel::app
