/*
 * Keeps the current screen and two stacks of visited screens, the newest last. Setting a screen
 * normally pushes the old one on the back stack and drops the forward stack; going back or forward
 * moves entries between the stacks itself and then sets the screen with restoring_ on.
 */
#include "app/shell/navigation.h"

namespace orvel::app {

Navigation::Navigation(QObject* parent) : QObject(parent) {}

void Navigation::setScreen(Screen screen) {
    const Screen old = screen_;
    if (screen == old) return;
    if (restoring_) {
        screen_ = screen;
        emit screenChanged(screen_);
        return;
    }
    if (screen == Screen::settings) {
        // Cleared before the signal, so a listener reading settingsTab() finds no tab from an
        // earlier request.
        settingsTab_.reset();
        ++settingsRequests_;
        emit settingsRequestsChanged(settingsRequests_);
        return;
    }
    screen_ = screen;
    back_.push_back(old);
    if (back_.size() > kHistoryLimit) back_.erase(back_.begin());
    const bool forwardHadEntries = !forward_.empty();
    forward_.clear();
    // Observers see the change and its history as one step.
    emit screenChanged(screen_);
    emit backChanged();
    if (forwardHadEntries) emit forwardChanged();
}

void Navigation::showSettings(SettingsTab tab) {
    ++settingsRequests_;
    settingsTab_ = tab;
    emit settingsRequestsChanged(settingsRequests_);
}

// Without the flag, setScreen would record the step as a new visit and clear the forward stack.
void Navigation::assignRestoring(Screen screen) {
    restoring_ = true;
    setScreen(screen);
    restoring_ = false;
}

// From rules with back [overview, review], this leaves back [overview], adds rules to forward and
// shows review.
void Navigation::goBack() {
    if (back_.empty()) return;
    const Screen target = back_.back();
    back_.pop_back();
    forward_.push_back(screen_);
    emit backChanged();
    emit forwardChanged();
    assignRestoring(target);
}

void Navigation::goForward() {
    if (forward_.empty()) return;
    const Screen target = forward_.back();
    forward_.pop_back();
    back_.push_back(screen_);
    emit forwardChanged();
    emit backChanged();
    assignRestoring(target);
}

} // namespace orvel::app
