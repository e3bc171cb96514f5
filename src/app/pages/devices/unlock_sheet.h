#pragma once
// The password sheet of an encrypted backup, for opening it or for verifying
// it. The typed text stays only in the masked field, which keeps no undo
// history: a submission copies it once into a wiped buffer for the store and
// wipes and empties the field, and Cancel or any way of closing does too.
#include <QDialog>

#include "iosbackup/discovery.h"

class QLineEdit;

namespace orvel::design {
class Notice;
class OrvelButton;
class TextLabel;
} // namespace orvel::design

namespace orvel::app {

class DevicesStore;

class UnlockSheet : public QDialog {
    Q_OBJECT
public:
    UnlockSheet(DevicesStore& store, iosbackup::BackupInfo info, QWidget* parent = nullptr);
    const iosbackup::BackupInfo& info() const { return info_; }
    QLineEdit* field() const { return field_; }
    void submit();
    // Closed by the page after the store cleared its target (not a dismissal).
    void finish();
    // Cancel, Escape and the window frame: the store's sheet state is cleared.
    void reject() override;

protected:
    void hideEvent(QHideEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();
    void forgetHistory();
    void clearField();

    DevicesStore& store_;
    iosbackup::BackupInfo info_;
    design::TextLabel* title_ = nullptr;
    QLineEdit* field_ = nullptr;
    design::Notice* error_ = nullptr;
    design::OrvelButton* submit_ = nullptr;
    bool finishing_ = false;
};

} // namespace orvel::app
