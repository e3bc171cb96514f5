#pragma once

#include <functional>

#include "design/card.h"
#include "design/symbols.h"

namespace orvel::design {

class IconTile;
class OrvelButton;
class TextLabel;

// The card shown where a list or result has nothing to show: a symbol tile,
// a title, a message and an optional outline button.
class EmptyState : public Card {
    Q_OBJECT
public:
    enum class ActionPlace { trailing, belowMessage };

    EmptyState(const Symbol& icon, const QString& title, const QString& message, QWidget* parent = nullptr);

    void setTitle(const QString& title);
    void setMessage(const QString& message);
    QString title() const;
    QString message() const;
    // Adds the button once; later calls change its text and action.
    OrvelButton* setAction(const QString& text, std::function<void()> onClick,
                           ActionPlace place = ActionPlace::trailing);
    OrvelButton* action() const { return action_; }

private:
    TextLabel* title_;
    TextLabel* message_;
    QVBoxLayout* stack_;
    QHBoxLayout* row_;
    OrvelButton* action_ = nullptr;
    std::function<void()> onAction_;
};

} // namespace orvel::design
