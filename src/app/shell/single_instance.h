#pragma once
// One running Orvel per user: a lock file in the support folder, and a local
// socket on which a second launch asks the running instance to show its window.
#include <memory>

#include <QLockFile>
#include <QObject>
#include <QString>

class QLocalServer;

namespace orvel::app {

class SingleInstance : public QObject {
    Q_OBJECT
public:
    explicit SingleInstance(const QString& supportFolder, QObject* parent = nullptr);
    ~SingleInstance() override;

    enum class Outcome {
        primary,         // this process holds the lock and listens
        handedOver,      // another instance runs and was asked to show itself
        otherSilent,     // another instance holds the lock but did not answer
        lockUnavailable, // the lock could not be taken for another reason; run anyway
    };
    Outcome acquire();

    QString serverName() const { return serverName_; }

signals:
    void showRequested();

private:
    bool tellRunningInstance() const;

    QString folder_;
    QString serverName_;
    std::unique_ptr<QLockFile> lock_;
    QLocalServer* server_ = nullptr;
};

} // namespace orvel::app
