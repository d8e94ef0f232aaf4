#pragma once

// The backup manager's object of a console test: tests/peers/backuppeer.py
// started with the given options and bridged to "object.PelkBackupManager..kiv"
// (PeerBridge). The backup types must be registered already (the stand-in
// core plug-in does so when installed with installBackupManager).
//
// GUI thread only.

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <memory>

struct IfApp;

namespace nettest {
class Peer;
}

namespace tolmarc::test {

class PeerBridge;

// Copies the stand-in core plug-in into the application folder's
// "coreplugins"; for KivFixture's prepare step.
void installBackupManager(const QString &applicationPath);

class BackupManagerPeer
{
public:
    BackupManagerPeer(IfApp *app, const QStringList &options = {});
    ~BackupManagerPeer();
    BackupManagerPeer(const BackupManagerPeer &) = delete;
    BackupManagerPeer &operator=(const BackupManagerPeer &) = delete;

    // The peer listens and the bridge is up.
    bool isReady() const { return m_ready; }
    QString errors() const;
    QStringList lines() const;
    // "did NAME CODE" lines as "NAME CODE", in order.
    QStringList done() const;
    // The queues' task ids after the last change (three arrays).
    QJsonArray queues() const;
    QStringList queue(int number) const;
    // The fields of the tasks added so far, in order.
    QList<QJsonObject> added() const;
    // Commands handed to the peer so far.
    int forwarded() const;
    bool waitForLine(const QString &prefix, int timeoutMs = 10000) const;

private:
    std::unique_ptr<nettest::Peer> m_peer;
    std::unique_ptr<PeerBridge> m_bridge;
    bool m_ready = false;
};

} // namespace tolmarc::test
