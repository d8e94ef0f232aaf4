/*
 * Starts a peer process and bridges it to a named object of the application, so that tests can
 * read what the peer prints as results. The constructor waits for the peer's port and then
 * connects the bridge; failure at either step leaves the peer not ready. The accessors for queues,
 * tasks and finished commands store nothing and parse all printed lines again on each call.
 */
#include "tests/support/client/plugins/pelkbackup/backupmanagerpeer.h"

#include "tests/support/client/window/peerbridge.h"
#include "tests/support/framework/nettestsupport.h"
#include "tests/support/waitfor.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>

namespace tolmarc::test {

void installBackupManager(const QString &applicationPath)
{
    QDir(applicationPath).mkpath(QStringLiteral("coreplugins"));
    const QString to = applicationPath + QStringLiteral("/coreplugins/pelkbackupmanagerplugin.so");
    QFile::copy(QStringLiteral(TOLMARC_BACKUP_MANAGER_PLUGIN), to);
    QFile::setPermissions(
        to, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup);
}

BackupManagerPeer::BackupManagerPeer(IfApp *app, const QStringList &options)
    : m_peer(std::make_unique<nettest::Peer>(options, "backuppeer.py"))
{
    // Returning here leaves the bridge null and isReady() false; forwarded() then gives 0.
    if (!m_peer->waitForLine(QStringLiteral("port ")))
        return;
    // The port line has to be the peer's first output: "port 40123" gives 40123 once five
    // characters are dropped.
    const quint16 port = quint16(m_peer->lines().first().mid(5).toUInt());
    m_bridge
        = std::make_unique<PeerBridge>(app, QStringLiteral("object.PelkBackupManager..kiv"), port);
    m_ready = m_bridge->waitConnected();
}

BackupManagerPeer::~BackupManagerPeer()
{
    // The bridge goes first, while the peer it is connected to still exists.
    m_bridge.reset();
    m_peer.reset();
}

QString BackupManagerPeer::errors() const
{
    return m_peer->errors();
}

QStringList BackupManagerPeer::lines() const
{
    return m_peer->lines();
}

QStringList BackupManagerPeer::done() const
{
    QStringList names;
    for (const QString &line : m_peer->lines())
        if (line.startsWith(QLatin1String("did ")))
            names << line.mid(4);
    return names;
}

QJsonArray BackupManagerPeer::queues() const
{
    // Later lines replace earlier ones; with none the text stays empty, which parses to an empty
    // array.
    QString last;
    for (const QString &line : m_peer->lines())
        if (line.startsWith(QLatin1String("queues ")))
            last = line.mid(7);
    return QJsonDocument::fromJson(last.toUtf8()).array();
}

QStringList BackupManagerPeer::queue(int number) const
{
    QStringList ids;
    for (const QJsonValue &id : queues().at(number).toArray())
        ids << id.toString();
    return ids;
}

QList<QJsonObject> BackupManagerPeer::added() const
{
    QList<QJsonObject> tasks;
    for (const QString &line : m_peer->lines())
        if (line.startsWith(QLatin1String("added ")))
            tasks << QJsonDocument::fromJson(line.mid(6).toUtf8()).object();
    return tasks;
}

int BackupManagerPeer::forwarded() const
{
    return m_bridge ? m_bridge->forwarded() : 0;
}

bool BackupManagerPeer::waitForLine(const QString &prefix, int timeoutMs) const
{
    // Lines printed before the call count too, so a prefix already seen succeeds without a new
    // line.
    return waitFor(
        [&] {
            for (const QString &line : m_peer->lines())
                if (line.startsWith(prefix))
                    return true;
            return false;
        },
        timeoutMs);
}

} // namespace tolmarc::test
