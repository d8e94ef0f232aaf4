/*
 * Runs the alarm-panel integration inside the core: commands read and change its settings, and an
 * enabled configuration gets a server thread. init has to succeed first, because it finds the
 * application and attaches the command handlers; load then reads the stored settings and starts
 * the thread if they ask for it. A configuration command stops the thread, writes the settings and
 * starts a new thread. The thread works on its own copy of the configuration, so a change reaches
 * it by replacement. The status object is shared and therefore has to outlive the thread.
 */
#include "server/alarmpanel/corepluginbolid.h"

#include "server/alarmpanel/bolidschedulerevent.h"
#include "server/alarmpanel/bolidxmlrpc.h"
#include "server/coreplugins/coreplugintemplate.h"

#include "framework/cmd.h"
#include "framework/iorecord.h"
#include "framework/protectedvalue.h"

#include "core/ifapp.h"
#include "core/ifapplog.h"
#include "core/ifdeviceinfo.h"
#include "core/ifsettings.h"
#include "core/objectproxyobserver.h"

#include <QDebug>

namespace {

// Source name for both log helpers; the messages of onSetConfiguration use "BOLID" instead.
const QString kSource = QStringLiteral("Bolid server");
const QString kObject = QStringLiteral("object.network.bolid");

} // namespace

// ---------------------------------------------------------------- thread

QBolidServer::QBolidServer(
    IfApp *app, const QBolidConfiguration &configuration, const QString &name, QBolidStatus *status)
    : m_app(app)
    , m_configuration(configuration)
    , m_name(name)
    , m_status(status)
{ }

// The wait has to happen here, not in the base class: run() uses members of this class until it
// returns, and Qt aborts the process when a running QThread is destroyed. On a thread that has
// already ended both calls return at once.
QBolidServer::~QBolidServer()
{
    quit();
    wait();
}

// Atomic, because run() writes the port on the server thread while callers read it from theirs.
quint16 QBolidServer::listeningPort() const
{
    return m_port.load();
}

void QBolidServer::log(const QString &text)
{
    if (m_app && m_app->log())
        m_app->log()->log(text, kSource, QStringLiteral("Core"));
}

// Both endpoints are created here, not in the constructor, so that they belong to this thread and
// exec() delivers their events. The QBolidServer object itself stays with the thread that created
// it.
void QBolidServer::run()
{
    const QString where
        = m_configuration.interfaceAddr + QLatin1Char('.') + QString::number(m_configuration.port);
    log(QStringLiteral("Starting Bolid server on ") + where);
    auto server = std::make_unique<BolidXmlRpcServer>(m_name, m_configuration, m_status, m_app);
    auto client = std::make_unique<BolidXmlRpcClient>(m_name, m_configuration, m_status, m_app);
    // A listener that could not bind leaves the port at 0; the thread goes on, and the client
    // still sends its subscription.
    m_port = server->isListening() ? server->port() : 0;
    // The answer is handled once exec() runs, so a refused subscription does not end the thread.
    client->sendCall([](int code, const QString &text) {
        qDebug() << "Client connection Error:" << code << "-" << text;
    });
    exec();
    // The port goes back to 0 before the listener closes, so that a reader does not pick up a port
    // that is going away. Both endpoints are then destroyed on the thread that made them.
    m_port = 0;
    server.reset();
    client.reset();
    log(QStringLiteral("Stopping Bolid server on ") + where);
}

// ---------------------------------------------------------------- plug-in

QCorePluginBolid::QCorePluginBolid(const QString &owner)
    : m_owner(owner)
{ }

// Works whether or not stop() and exit() ran before, since both do nothing the second time. The
// thread ends first, while the status object it writes to still exists.
QCorePluginBolid::~QCorePluginBolid()
{
    stopServer();
    exit();
}

bool QCorePluginBolid::queryInterface(const QIfId &id, void **out)
{
    return qIfQueryOwned<IfUnknownInterface, IfPlugin>(this, id, out);
}

QString QCorePluginBolid::name()
{
    return QStringLiteral("BolidServer");
}

void QCorePluginBolid::logCore(const QString &text)
{
    if (m_app && m_app->log())
        m_app->log()->log(text, kSource, QStringLiteral("Core"));
}

// Fails only when the object yields no application. Without a settings manager it still succeeds,
// but m_protectedValues stays null: writeConfiguration then refuses a configuration that has a
// password.
bool QCorePluginBolid::init(IfUnknownInterface *object, const QString &)
{
    m_app = QCorePlugins::appOf(object);
    if (!m_app)
        return false;
    registerBolidMessages(m_app->ioManager());
    if (IfSettingsManager *settings = m_app->settingsManager())
        m_protectedValues
            = std::make_unique<QProtectedValues>(QProtectedValues::keyFilePath(settings->root()));

    // Path used when the owner has no device: owner "dev1" gives "object.network.bolid..dev1". If
    // there is a device, its own path for the object replaces this one.
    QString path = kObject + QStringLiteral("..") + m_owner;
    if (IfDeviceInfo *device = QCorePlugins::ownerDevice(m_app, m_owner)) {
        device->addObject(
            QStringLiteral("BolidConfigView"), kObject, tr("Bolid server"), QStringLiteral("web"));
        path = device->objectPath(kObject);
        device->release();
    }
    // The configuration names the alarm system's password: administrators only.
    m_observer = std::make_unique<QObjectProxyObserver>(m_app->taskScheduler(), m_owner, 0);
    const auto rule = QObjectProxyAccessRule::administratorOf(m_owner);
    m_observer->addHandler(this, &QCorePluginBolid::onGetConfiguration, rule);
    m_observer->addHandler(this, &QCorePluginBolid::onSetConfiguration, rule);
    m_observer->addHandler(this, &QCorePluginBolid::onGetMessagesList, rule);
    // Attached after the handlers are added, so that a command arriving on the path finds its
    // handler.
    m_observer->attachPath(m_app->objectManager(), path);

    registerBolidSchedulerEvent(m_app);
    return true;
}

void QCorePluginBolid::load()
{
    const QBolidConfiguration configuration = readConfiguration();
    if (configuration.isEnabled)
        startServer(configuration);
}

void QCorePluginBolid::stop()
{
    stopServer();
}

void QCorePluginBolid::exit()
{
    m_observer.reset();
}

// Returns a default-constructed configuration when the settings group cannot be opened, so callers
// get no separate sign of failure.
QBolidConfiguration QCorePluginBolid::readConfiguration()
{
    QBolidConfiguration c;
    IfSettings *raw = nullptr;
    if (!m_app || !m_app->settingsManager()
        || !m_app->settingsManager()->coreGroup(QString::fromLatin1(kGroup), &raw) || !raw)
        return c;
    // The holder takes over the reference that came with raw and gives it back on leaving the
    // function.
    const QIfHolder<IfSettings> settings = QIfHolder<IfSettings>::adopt(raw);
    c.interfaceAddr = settings->value(QStringLiteral("bolidInterface"), QString()).toString();
    c.port = settings->value(QStringLiteral("bolidPort"), QStringLiteral("8090")).toInt();
    // The defaults are texts that QVariant converts: "0" becomes false here, and "8090" becomes
    // the number 8090 above.
    c.isEnabled = settings->value(QStringLiteral("bolidEnabled"), QStringLiteral("0")).toBool();
    c.orionInterfaceAddr = settings->value(QStringLiteral("orionInterface"), QString()).toString();
    c.orionPort = settings->value(QStringLiteral("orionPort"), QStringLiteral("8080")).toInt();
    c.orionUsername = settings->value(QStringLiteral("orionUsername"), QString()).toString();
    const QString stored = settings->value(QStringLiteral("orionPassword"), QString()).toString();
    // A password that cannot be read is logged, and the remaining settings are still returned.
    if (!stored.isEmpty() && m_protectedValues) {
        const QCoreResult read = m_protectedValues->read(
            stored, QProtectedValues::PlainValues::Accepted, &c.orionPassword);
        if (!read)
            logCore(
                QStringLiteral("The stored value of orionPassword cannot be read: ") + read.text());
    }
    // One binary record per action; one that does not decode is an empty action.
    for (const QVariant &item :
        settings->value(QStringLiteral("bolidActionsListData"), QVariantList()).toList()) {
        QBolidActionItem action;
        // A failed decode may have filled some fields, hence the fresh action. It is appended all
        // the same, so three records give three actions in the same positions.
        if (!qIoFromBinary(item.toByteArray(), action))
            action = QBolidActionItem();
        c.bolidActionsList.append(action);
    }
    return c;
}

// The password is protected before the first setValue, so a failure there returns false with the
// settings untouched. An empty password needs no key and is stored as empty text.
bool QCorePluginBolid::writeConfiguration(const QBolidConfiguration &c)
{
    IfSettings *raw = nullptr;
    if (!m_app || !m_app->settingsManager()
        || !m_app->settingsManager()->coreGroup(QString::fromLatin1(kGroup), &raw) || !raw)
        return false;
    const QIfHolder<IfSettings> settings = QIfHolder<IfSettings>::adopt(raw);
    QString stored;
    if (!c.orionPassword.isEmpty()) {
        const QCoreResult made = m_protectedValues
            ? m_protectedValues->protect(c.orionPassword, &stored)
            : QCoreResult::failure(2, QStringLiteral("no key"));
        if (!made) {
            // Never the plain text: nothing is stored.
            logCore(
                QStringLiteral("The value of orionPassword cannot be protected: ") + made.text());
            return false;
        }
    }
    settings->setValue(QStringLiteral("bolidInterface"), c.interfaceAddr);
    settings->setValue(QStringLiteral("bolidPort"), c.port);
    settings->setValue(QStringLiteral("bolidEnabled"), c.isEnabled);
    settings->setValue(QStringLiteral("orionInterface"), c.orionInterfaceAddr);
    settings->setValue(QStringLiteral("orionPort"), c.orionPort);
    settings->setValue(QStringLiteral("orionUsername"), c.orionUsername);
    settings->setValue(QStringLiteral("orionPassword"), stored);
    QVariantList actions;
    for (const QBolidActionItem &action : c.bolidActionsList)
        actions.append(qIoToBinary(action));
    settings->setValue(QStringLiteral("bolidActionsListData"), actions);
    settings->sync();
    return true;
}

// Clears the password in the response only; the settings keep it. onSetConfiguration is the
// counterpart that understands the empty password when it comes back.
void QCorePluginBolid::onGetConfiguration(int, IfBolidGetConfiguration *command)
{
    QBolidGetConfigurationResponse &response = *qCmdResponse<QBolidGetConfiguration>(command);
    response.configuration = readConfiguration();
    // A stored password is never answered.
    response.configuration.orionPassword.clear();
    response.state1 = m_status.statusText();
    response.state2 = m_status.errorText();
    command->setResult(true);
}

void QCorePluginBolid::onSetConfiguration(int, IfBolidSetConfiguration *command)
{
    QBolidConfiguration configuration = qCmdRequest<QBolidSetConfiguration>(command)->configuration;
    const QBolidConfiguration current = readConfiguration();
    // With port 8080 stored, a request for port 8081 and no password is refused as
    // InvalidArgument. This happens before stopServer(), so the running server is not disturbed.
    if (configuration.orionPassword.isEmpty() && !current.orionPassword.isEmpty()) {
        // The console sends back the empty password it read: the stored one
        // stays for the same alarm system and user only, and never goes to
        // another address.
        if (configuration.orionInterfaceAddr != current.orionInterfaceAddr
            || configuration.orionPort != current.orionPort
            || configuration.orionUsername != current.orionUsername) {
            m_app->log()->log(QStringLiteral("Alarm panel configuration refused: the password "
                                             "must be given again when the alarm system's "
                                             "address, port or user changes"),
                QStringLiteral("BOLID"), QString());
            command->finish(QCmdResult::InvalidArgument);
            return;
        }
        configuration.orionPassword = current.orionPassword;
    }
    m_app->log()->postConfigurationChange(QStringLiteral("BOLID"), command, QString(), QString());
    // Returns once the old thread has destroyed its listener, so the new server can bind the same
    // port.
    stopServer();
    if (!writeConfiguration(configuration)) {
        command->setResult(false);
        return;
    }
    if (configuration.isEnabled)
        startServer(configuration);
    command->setResult(true);
}

void QCorePluginBolid::onGetMessagesList(int, IfBolidGetMessagesList *command)
{
    QBolidGetMessagesListResponse &response = *qCmdResponse<QBolidGetMessagesList>(command);
    response.bolidMessagesList.clear();
    // Read for every request: an edited file shows without a restart.
    for (const QBolidDictionaryEntry &entry : QBolidDictionary::loadDictionary(m_app).entries()) {
        QBolidMessage message;
        message.id = entry.id;
        message.messageText = entry.message;
        message.type = 0;
        response.bolidMessagesList.append(message);
    }
    command->setResult(true);
}

// Keeps to one server thread at a time; after onSetConfiguration has stopped the old one, the call
// below does nothing.
void QCorePluginBolid::startServer(const QBolidConfiguration &configuration)
{
    stopServer();
    m_server = std::make_unique<QBolidServer>(m_app, configuration, name(), &m_status);
    m_server->start(QThread::InheritPriority);
}

// Blocks the caller until run() has returned. It must not be called on the server thread, which
// cannot wait for itself.
void QCorePluginBolid::stopServer()
{
    if (!m_server)
        return;
    m_server->quit();
    m_server->wait();
    m_server.reset();
}
