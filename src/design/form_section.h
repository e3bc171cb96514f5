#pragma once

#include "design/role_label.h"

class QVBoxLayout;

namespace orvel::design {

class FramedBox;

// Explanatory text under a section: 11.5, muted, wrapped, never cut. Plain text.
class Footnote : public RoleLabel {
    Q_OBJECT
public:
    explicit Footnote(const QString& text, QWidget* parent = nullptr);
};

// One grouped-form section: optional header, rows in a rounded box, optional footnote.
class FormSection : public QWidget {
    Q_OBJECT
public:
    FormSection(QWidget* header, const QString& footer, QWidget* parent = nullptr);
    FormSection(const QString& header, const QString& footer, QWidget* parent = nullptr);
    void addRow(QWidget* row);
    void clearRows();
    Footnote* footnote() const { return footnote_; }

private:
    FramedBox* box_ = nullptr;
    QVBoxLayout* rows_ = nullptr;
    Footnote* footnote_ = nullptr;
};

} // namespace orvel::design
