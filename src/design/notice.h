#pragma once

#include <QHBoxLayout>
#include <optional>

#include "design/orvel_tone.h"
#include "design/text_label.h"

namespace orvel::design {

// A tinted message box in a tone, with optional action buttons at the trailing edge.
class Notice : public ThemedWidget {
    Q_OBJECT
public:
    Notice(OrvelTone tone, const QString& title, const std::optional<QString>& message = std::nullopt,
           QWidget* parent = nullptr);

    void addAction(QWidget* action);
    void setTone(OrvelTone tone);
    void setTitle(const QString& title);
    void setMessage(const std::optional<QString>& message);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    class Glyph;
    OrvelTone tone_;
    Glyph* glyph_;
    TextLabel* title_;
    TextLabel* message_;
    QHBoxLayout* actions_;
};

} // namespace orvel::design
