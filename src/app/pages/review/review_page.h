#pragma once
// The Review page: header actions, summary, notices, the copy panel, the
// filter bar and the table with its inspector or an empty state, and the
// copy preview sheet.
#include <functional>

#include <QPointer>
#include <QWidget>

#include "app/pages/review/copy_panel.h"
#include "app/pages/review/copy_preview_sheet.h"

class QLineEdit;
class QLabel;
class QToolButton;
class QVBoxLayout;
class QHBoxLayout;

namespace orvel::design {
class OrvelButton;
class OrvelSegmented;
class EmptyState;
class TextLabel;
} // namespace orvel::design

namespace orvel::app {

class ReviewStore;
class Workspace;
class ReviewTable;
class ReviewInspector;
class ReviewSkeletonTable;

class ReviewPage : public QWidget {
    Q_OBJECT
public:
    // openSettings opens the Settings window (the empty state's button).
    ReviewPage(ReviewStore& store, Workspace& workspace, std::function<void()> openSettings, QWidget* parent = nullptr);

    // What the content area shows now.
    enum class Content { skeleton, table, noMatch, inboxEmpty };
    Content content() const { return content_; }
    ReviewTable* table() const { return table_; }
    CopyPreviewSheet* previewSheet() const { return sheet_; }
    QLineEdit* searchField() const { return search_; }
    QToolButton* includeMenuButton() const { return includeButton_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    void refreshProgress();
    void buildHeader(QVBoxLayout* column);
    void buildFilterBar(QVBoxLayout* column);
    void setContent(Content content);
    void syncSheet();

    ReviewStore& store_;
    Workspace& workspace_;
    std::function<void()> openSettings_;
    Content content_ = Content::noMatch;

    design::OrvelButton* inspectorButton_ = nullptr;
    design::OrvelButton* rescanButton_ = nullptr;
    design::OrvelButton* previewButton_ = nullptr;
    QWidget* summary_ = nullptr;
    QHBoxLayout* summaryRow_ = nullptr;
    std::string summarySignature_;
    QWidget* errorNotice_ = nullptr;
    std::string errorShown_;
    QWidget* scanNotice_ = nullptr;
    std::string scanShown_;
    QVBoxLayout* noticeSlot_ = nullptr;
    QPointer<CopyPanel> copyPanel_;
    QVBoxLayout* panelSlot_ = nullptr;

    QLineEdit* search_ = nullptr;
    design::OrvelSegmented* filters_ = nullptr;
    design::TextLabel* count_ = nullptr;
    QToolButton* includeButton_ = nullptr;

    QWidget* contentArea_ = nullptr;
    QHBoxLayout* contentRow_ = nullptr;
    ReviewSkeletonTable* skeleton_ = nullptr;
    ReviewTable* table_ = nullptr;
    QWidget* tableFrame_ = nullptr;
    ReviewInspector* inspector_ = nullptr;
    QWidget* noMatch_ = nullptr;
    design::EmptyState* inboxEmpty_ = nullptr;
    QPointer<CopyPreviewSheet> sheet_;
};

class AppContext;
// The page over the app's review store.
QWidget* makeReviewPage(AppContext& context, QWidget* parent);

} // namespace orvel::app
