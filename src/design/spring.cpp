/*
 * Computes spring motion from a closed formula and uses it to drive animations. animateSpring()
 * runs a linear clock over the spring's settle time and turns elapsed time into progress;
 * fadeVisible() maps that progress to a widget's opacity. A fade keeps its state on the widget, as
 * a named child animation, a target property and the opacity effect, so a later call can find it
 * and turn it back.
 */
#include "design/spring.h"

#include <QGraphicsOpacityEffect>
#include <QPointer>
#include <QWidget>

#include <cmath>
#include <numbers>

namespace orvel::design {

// Needs a response above zero. Below damping 1 the result can pass 1 before settling; damping
// above 1 is treated as 1. Response 0.5 with damping 1 gives about 0.36 after 0.1 s.
double Spring::progress(double t) const {
    if (t <= 0) return 0;
    const double omega = 2 * std::numbers::pi / response;
    const double zeta = damping;
    if (zeta >= 1.0) return 1.0 - (1.0 + omega * t) * std::exp(-omega * t);
    const double wd = omega * std::sqrt(1 - zeta * zeta);
    return 1.0 - std::exp(-zeta * omega * t) * (std::cos(wd * t) + zeta * omega / wd * std::sin(wd * t));
}

// Damping must be above zero, as it is divided by. Response 0.5 takes 717 ms at damping 1 and 687
// ms at 0.8.
int Spring::settleMilliseconds() const {
    const double omega = 2 * std::numbers::pi / response;
    // The envelope e^(−ζωt) falls below 1/1000 (with room for the (1+ωt) term when critical).
    const double seconds = (damping >= 1.0 ? 9.0 : 6.9) / (std::min(damping, 1.0) * omega);
    return int(std::ceil(seconds * 1000));
}

QVariantAnimation* animateSpring(QObject* owner, const Spring& spring, std::function<void(double)> step) {
    auto* animation = new QVariantAnimation(owner);
    const int duration = spring.settleMilliseconds();
    animation->setDuration(duration);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    QObject::connect(animation, &QVariantAnimation::valueChanged, owner, [spring, duration, step](const QVariant& v) {
        const double fraction = v.toDouble();
        // The curve only comes close to 1 at the settle time, so the last step is set to it
        // exactly.
        step(fraction >= 1.0 ? 1.0 : spring.progress(fraction * duration / 1000.0));
    });
    // The animation deletes itself, so the returned pointer is good only until the run ends or is
    // stopped.
    animation->start(QAbstractAnimation::DeleteWhenStopped);
    return animation;
}

namespace {
constexpr const char* kFadeTarget = "orvelFadeTarget";
constexpr const char* kFadeName = "orvelFade";
} // namespace

void fadeVisible(QWidget* widget, bool visible, const Spring& spring, std::function<void()> hidden) {
    QVariantAnimation* running = nullptr;
    for (auto* animation :
         widget->findChildren<QVariantAnimation*>(QString::fromLatin1(kFadeName), Qt::FindDirectChildrenOnly))
        if (animation->state() == QAbstractAnimation::Running) running = animation;
    const QVariant target = widget->property(kFadeTarget);
    if (running && target.isValid() && target.toBool() == visible) return; // already on its way
    if (running) running->stop(); // deletes itself without finishing
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(widget->graphicsEffect());
    const bool settled = !running && widget->isVisible() == visible;
    if (settled || !widget->window()->isVisible()) {
        if (effect && !running) widget->setGraphicsEffect(nullptr);
        else if (effect) effect->setOpacity(1.0);
        widget->setVisible(visible);
        widget->setProperty(kFadeTarget, QVariant());
        if (!visible && hidden) hidden();
        return;
    }
    if (!effect) {
        effect = new QGraphicsOpacityEffect(widget);
        // Transparent before show() below, so the widget does not flash up at full opacity.
        effect->setOpacity(visible ? 0.0 : 1.0);
        widget->setGraphicsEffect(effect);
    }
    // A fade in turned back at 0.4 starts from there and is at 0.2 when progress is 0.5. Overshoot
    // does no harm, as the effect holds its opacity to 0..1.
    const double from = effect->opacity();
    const double to = visible ? 1.0 : 0.0;
    widget->setProperty(kFadeTarget, visible);
    if (visible) widget->show();
    QPointer<QWidget> guard(widget);
    auto* animation =
        animateSpring(widget, spring, [effect, from, to](double t) { effect->setOpacity(from + (to - from) * t); });
    animation->setObjectName(QString::fromLatin1(kFadeName));
    QObject::connect(animation, &QAbstractAnimation::finished, widget, [guard, visible, hidden = std::move(hidden)] {
        if (!guard) return;
        guard->setProperty(kFadeTarget, QVariant());
        guard->setGraphicsEffect(nullptr); // deletes the effect; the widget paints plainly again
        if (visible) return;
        guard->hide();
        // Comes last because the callback may delete the widget.
        if (hidden) hidden();
    });
}

} // namespace orvel::design
