#include "design/spring.h"

#include <cmath>
#include <numbers>

namespace orvel::design {

double Spring::progress(double t) const {
    if (t <= 0) return 0;
    const double omega = 2 * std::numbers::pi / response;
    const double zeta = damping;
    if (zeta >= 1.0) return 1.0 - (1.0 + omega * t) * std::exp(-omega * t);
    const double wd = omega * std::sqrt(1 - zeta * zeta);
    return 1.0 - std::exp(-zeta * omega * t) * (std::cos(wd * t) + zeta * omega / wd * std::sin(wd * t));
}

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
        step(fraction >= 1.0 ? 1.0 : spring.progress(fraction * duration / 1000.0));
    });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
    return animation;
}

} // namespace orvel::design
