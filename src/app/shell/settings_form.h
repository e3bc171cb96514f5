#pragma once
// The small pieces the Settings tabs build their forms from.
#include <QString>

#include "design/palette.h"

class QAbstractButton;
class QFont;
class QLabel;
class QPushButton;
class QWidget;

namespace orvel::design {
class RoleLabel;
}

namespace orvel::app {

// Plain text in a colour role that follows the theme.
design::RoleLabel* plainLabel(const QString& text, const QFont& font, QWidget* parent,
                              design::ColorRole role = design::ColorRole::text);
// A row: a leading title and a trailing control.
QWidget* labelledRow(const QString& title, QWidget* control, QWidget* parent);
QPushButton* outlineButton(const QString& text, QWidget* parent);
QAbstractButton* switchToggle(const QString& text, QWidget* parent);
// A row holding one labelled switch across the whole width: the label leads,
// the switch sits at the trailing edge.
QWidget* switchRow(QAbstractButton* toggle);
QString middleElided(const QLabel* label, const QString& text, int width);

} // namespace orvel::app
