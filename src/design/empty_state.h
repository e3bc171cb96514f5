#pragma once

#include "design/card.h"
#include "design/symbols.h"

namespace orvel::design {

// The card shown where a list or result has nothing to show.
class EmptyState : public Card {
    Q_OBJECT
public:
    EmptyState(const Symbol& icon, const QString& title, const QString& message, QWidget* parent = nullptr);
};

}  // namespace orvel::design
