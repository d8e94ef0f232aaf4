#include "server/commandserver/coreplugintolmarc.h"

#include "server/commandserver/cmdserver.h"
#include "server/commandserver/configcmdserver.h"
#include "server/coreplugins/coreplugintemplate.h"

#include "framework/cmd.h"
#include "framework/ifmsgsocket.h"
#include "framework/ifnetwork.h"
#include "messages/tolmarc_messages/tolmarcmessages.h"

#include "core/ifapp.h"
#include "core/ifapplog.h"
#include "core/ifcmdline.h"
#include "core/ifdeviceinfo.h"
#include "core/objectproxyobserver.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

namespace {

const QString kConsoleObject = QStringLiteral("object.console");
constexpr int kLogFiles = 4;
// The bytes of a command response frame besides its body: header, request
// id and result code.
constexpr qint64 kResponseOverhead = IfMsgSocket::kHeaderSize + 16 + 4;

} // namespace

QTolmarcConsole::QTolmarcConsole(IfApp *app, const QString &path)
    : m_app(app)
{
    const int split = path.lastIndexOf(QStringLiteral(".."));
    const QString owner = split >= 0 ? path.mid(split + 2) : path;
    m_observer = std::make_unique<QObjectProxyObserver>(app->taskScheduler(), owner, 0);
    const auto rule = QObjectProxyAccessRule::administratorOf(owner);
    m_observer->addHandler(this, &QTolmarcConsole::onGetLastEntries, rule);
    m_observer->addHandler(this, &QTolmarcConsole::onGetLogs, rule);
    m_observer->attachPath(app->objectManager(), path);
}

QTolmarcConsole::~QTolmarcConsole()
{
    m_observer.reset();
}

void QTolmarcConsole::onGetLastEntries(int, IfTmeConsoleGetLastEntries *command)
{
    const qint32 start = qCmdRequest<QTmeConsoleGetLastEntries>(command)->startLine;
    QTmeLastEntriesRes &response = *qCmdResponse<QTmeConsoleGetLastEntries>(command);
    response.entries.clear();
    const qint32 total = m_app->log() ? m_app->log()->lastEntries(&response.entries, start) : 0;
    // The answer must fit into one frame: a few very long lines would make
    // it fail again at every poll. It stops before the line that does not
    // fit, and the console asks for the rest at its next poll; a line that
    // alone is too long is cut.
    const qint32 first = total - qint32(response.entries.size());
    qint64 size = kResponseOverhead + 4 + 4;
    qint32 taken = 0;
    for (; taken < response.entries.size(); ++taken) {
        QString &entry = response.entries[taken];
        const qint64 budget = IfMsgSocket::kMaxSendFrame - size - 4;
        if (taken == 0 && 2 * qint64(entry.size()) > budget)
            entry = entry.left(int(budget / 2) - 16) + QStringLiteral(" ...");
        const qint64 needed = 4 + 2 * qint64(entry.size());
        if (size + needed > IfMsgSocket::kMaxSendFrame)
            break;
        size += needed;
    }
    response.entries.erase(response.entries.begin() + taken, response.entries.end());
    response.currentLine = first + taken;
    command->setResult(true);
}

void QTolmarcConsole::onGetLogs(int, IfTmeGetLogs *command)
{
    QTmeGetLogsRes &response = *qCmdResponse<QTmeGetLogs>(command);
    response.logs.clear();
    IfAppLog *log = m_app->log();
    // The files hold every line so far, also those that would wait a little.
    if (log)
        log->flush();
    const QString folder = log ? QDir(log->folder()).absolutePath() : QString();
    QList<QByteArray> files;
    for (int i = 1; i <= kLogFiles && log; ++i) {
        QFile file(folder + QStringLiteral("/log%1.txt").arg(i));
        if (!file.exists() || !file.open(QIODevice::ReadOnly))
            break;
        files.append(qCompress(file.readAll(), -1));
    }
    // The higher a file's number, the newer its lines: drop the oldest files
    // until the answer fits into one frame.
    qint64 size = kResponseOverhead + 4;
    for (const QByteArray &entry : qAsConst(files))
        size += 4 + entry.size();
    int dropped = 0;
    while (!files.isEmpty() && size > IfMsgSocket::kMaxSendFrame) {
        size -= 4 + files.first().size();
        files.removeFirst();
        ++dropped;
    }
    if (dropped > 0 && log)
        log->log(QStringLiteral("TmeGetLogs: %1 of %2 log files sent, the older ones do not fit "
                                "into one frame")
                     .arg(files.size())
                     .arg(files.size() + dropped),
            QStringLiteral("Console"), QString());
    response.logs = files;
    command->setResult(!files.isEmpty());
}

QCorePluginTolmarc::QCorePluginTolmarc(const QString &owner)
    : m_owner(owner)
{ }

QCorePluginTolmarc::~QCorePluginTolmarc()
{
    exit();
    if (m_device)
        m_device->release();
}

bool QCorePluginTolmarc::queryInterface(const QIfId &id, void **out)
{
    return qIfQueryOwned<IfUnknownInterface, IfPlugin>(this, id, out);
}

QString QCorePluginTolmarc::name()
{
    return QStringLiteral("TmSrver");
}

bool QCorePluginTolmarc::init(IfUnknownInterface *object, const QString &)
{
    m_app = QCorePlugins::appOf(object);
    if (!m_app)
        return false;
    registerTolmarcMessages(m_app->ioManager());
    m_cmdServer = std::make_unique<QTolmarcCmdServer>(m_app, m_owner);
    if (m_app->networkManager())
        m_app->networkManager()->addPlugin(m_cmdServer.get());
    bool localConf = true;
    int localPort = kDefaultLocalPort;
    if (m_app->cmdLine()) {
        localConf = m_app->cmdLine()->value(QString::fromLatin1(kLocalConfOption), true).toBool();
        localPort = m_app->cmdLine()
                        ->value(QString::fromLatin1(kLocalPortOption), kDefaultLocalPort)
                        .toInt();
    }
    if (localConf) {
        m_configServer = std::make_unique<QConfigCmdServer>(m_app, m_owner, localPort, true);
        if (m_app->networkManager())
            m_app->networkManager()->addPlugin(m_configServer.get());
    }
    m_device = QCorePlugins::ownerDevice(m_app, m_owner);
    if (!m_device)
        return false;
    m_device->setName(QCoreApplication::translate("QCorePluginTolmarc", "Tolmarc"));
    m_device->setActive(true);
    m_device->addObject(QStringLiteral("TmeConsoleView"), kConsoleObject,
        QCoreApplication::translate("QCorePluginTolmarc", "System logs"), QStringLiteral("log"));
    m_console = std::make_unique<QTolmarcConsole>(m_app, m_device->objectPath(kConsoleObject));
    return true;
}

void QCorePluginTolmarc::exit()
{
    m_console.reset();
    // The network manager has run their network exit by now; a server still
    // in its list is taken out first.
    if (m_app && m_app->networkManager()) {
        if (m_configServer)
            m_app->networkManager()->removePlugin(m_configServer.get());
        if (m_cmdServer)
            m_app->networkManager()->removePlugin(m_cmdServer.get());
    }
    m_configServer.reset();
    m_cmdServer.reset();
}
