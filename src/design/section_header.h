#pragma once

#include <optional>

#include "design/symbols.h"
#include "design/text_label.h"

namespace orvel::design {

// An upper-case caption over a group, with an optional trailing view.
class SectionHeader : public ThemedWidget {
    Q_OBJECT
public:
    explicit SectionHeader(const QString& title, QWidget* trailing = nullptr, QWidget* parent = nullptr);
    TextLabel* titleLabel() const { return title_; }

private:
    TextLabel* title_;
};

// The title row of a card: optional icon tile, title and subtitle, trailing view.
class CardHeader : public ThemedWidget {
    Q_OBJECT
public:
    CardHeader(const QString& title, const std::optional<QString>& subtitle = std::nullopt,
               const std::optional<Symbol>& icon = std::nullopt, QWidget* trailing = nullptr,
               QWidget* parent = nullptr);
};

} // namespace orvel::design
