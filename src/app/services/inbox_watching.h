#pragma once
// What the shell needs of the inbox watcher: its count of new settled items.
#include <QObject>

namespace orvel::core {
struct OrganizerSettings;
}

namespace orvel::app {

class InboxWatching : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual int newCount() const = 0;
    // Stops any earlier watching first, so calling it again restarts cleanly.
    virtual void start(const core::OrganizerSettings& settings) = 0;
    virtual void markSeen() = 0;

signals:
    void newCountChanged(int count);
};

} // namespace orvel::app
