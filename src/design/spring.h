#pragma once

#include <QVariantAnimation>
#include <functional>

class QWidget;

namespace orvel::design {

// A spring given as the system describes it: response (seconds per cycle of
// the undamped spring) and damping fraction (1 = critically damped).
struct Spring {
    double response;
    double damping;

    // How far from 0 to 1 the spring has travelled after the given seconds.
    double progress(double seconds) const;
    // When it is within a thousandth of the target and stays there.
    int settleMilliseconds() const;
};

// Drives step(progress) along the spring from 0 to 1 and ends on exactly 1.
// The animation is owned by owner; a running one of the same owner and slot
// should be stopped by the caller before starting the next.
QVariantAnimation* animateSpring(QObject* owner, const Spring& spring, std::function<void(double)> step);

// Shows or hides a widget through its opacity along the spring: shown at once
// and faded in, or faded out and then hidden. A new target midway turns back
// from the opacity reached. A widget whose window is not shown yet, or that
// already stands as asked, just takes the visibility. `hidden` runs once the
// widget is hidden by this call (at once or when the fade ends; not when a
// later call turns it back), e.g. to delete a notice that has gone.
void fadeVisible(QWidget* widget, bool visible, const Spring& spring, std::function<void()> hidden = {});

} // namespace orvel::design
