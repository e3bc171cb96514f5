#pragma once
// How the Activity page shows a kind and a result, shared by the list and the detail panel.
#include <QString>

#include "activity/activity_record.h"
#include "design/orvel_tone.h"
#include "design/palette.h"
#include "design/symbols.h"
#include "design/theme_environment.h"

namespace orvel::app {

design::Symbol symbolFor(activity::ActivityKind kind);
design::OrvelTone toneFor(activity::ActivityResult result);
// The record's time relative to now, or its raw text when it does not parse.
QString relativeWhen(const activity::ActivityRecord& record);
// The complete date with the standard time, or the raw text.
QString fullWhen(const activity::ActivityRecord& record);

// A rounded panel filled with one role and edged inside with another.
class FramedBox : public design::ThemedWidget {
public:
    FramedBox(double radius, design::ColorRole fill, design::ColorRole stroke, double strokeWidth,
              QWidget* parent = nullptr);
    void setStroke(design::ColorRole stroke, double width);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    double radius_;
    design::ColorRole fill_;
    design::ColorRole stroke_;
    double strokeWidth_;
};

inline QString qs(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<int>(text.size())); }

} // namespace orvel::app
