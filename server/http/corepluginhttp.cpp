/*
 * Runs the HTTP server's thread according to a group of stored settings and lets commands read and
 * replace these settings. init has to come first: it keeps the application pointer that the other
 * methods work with and attaches the two command handlers. load then starts the server if the
 * settings enable it, and a set command stops it, stores the new values and starts it again. The
 * status object belongs to the plug-in and is passed to each server by pointer, so it outlasts
 * restarts and can be asked while no server runs.
 */
#include "server/http/corepluginhttp.h"

#include "server/coreplugins/coreplugintemplate.h"

#include "framework/cmd.h"
#include "messages/http_messages/httpmessages.h"

#include "core/ifapp.h"
#include "core/ifapplog.h"
#include "core/ifdeviceinfo.h"
#include "core/ifsettings.h"
#include "core/objectproxyobserver.h"

#include <QCoreApplication>

#include <sys/resource.h>

QCorePluginHttp::QCorePluginHttp(const QString &owner)
    : m_owner(owner)
{ }

// Repeats the work of stop and exit for a plug-in destroyed without them. Both steps do nothing
// when already done.
QCorePluginHttp::~QCorePluginHttp()
{
    stopServer();
    m_observer.reset();
    m_readGroup = nullptr;
}

bool QCorePluginHttp::queryInterface(const QIfId &id, void **out)
{
    return qIfQueryOwned<QIfAs<IfUnknownInterface, IfPlugin>, IfPlugin, IfHttpServer>(
        this, id, out);
}

QString QCorePluginHttp::name()
{
    return QStringLiteral("HttpServer");
}

// With a soft limit of 1024 and a hard limit of 4096 the result is 4096. If the system refuses the
// change, the old soft limit is returned, here 1024.
long QCorePluginHttp::raiseOpenFileLimit()
{
    struct rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return -1;
    if (limit.rlim_cur < limit.rlim_max) {
        struct rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max;
        if (setrlimit(RLIMIT_NOFILE, &raised) == 0)
            limit = raised;
    }
    // Converted directly, the value for "unlimited" would become -1 on Linux, which callers take
    // for an error.
    return limit.rlim_cur == RLIM_INFINITY ? LONG_MAX : long(limit.rlim_cur);
}

bool QCorePluginHttp::init(IfUnknownInterface *object, const QString &)
{
    m_app = QCorePlugins::appOf(object);
    if (!m_app)
        return false;
    raiseOpenFileLimit();
    registerHttpMessages(m_app->ioManager());
    IfDeviceInfo *device = QCorePlugins::ownerDevice(m_app, m_owner);
    // The path used when the owner has no device; for the owner "tolmarc" it is
    // "object.network.http..tolmarc".
    QString path = QStringLiteral("%1..%2").arg(QString::fromLatin1(kObjectName), m_owner);
    if (device) {
        device->addObject(QStringLiteral("HttpConfigView"), QString::fromLatin1(kObjectName),
            QCoreApplication::translate("QCorePluginHttp", "Http server"), QStringLiteral("web"));
        path = device->objectPath(QString::fromLatin1(kObjectName));
        device->release();
    }
    m_observer = std::make_unique<QObjectProxyObserver>(m_app->taskScheduler(), m_owner, 0);
    // The settings of the server are the owner's administrators' business.
    const auto rule = QObjectProxyAccessRule::administratorOf(m_owner);
    m_observer->addHandler(this, &QCorePluginHttp::onGetConfiguration, rule);
    m_observer->addHandler(this, &QCorePluginHttp::onSetConfiguration, rule);
    // Attached last, when both handlers and their access rule are in place.
    m_observer->attachPath(m_app->objectManager(), path);
    return true;
}

QHttpConfigurationInfo QCorePluginHttp::readConfiguration() const
{
    QHttpConfigurationInfo config;
    // Set before the early returns below, so a caller gets this default even when no settings can
    // be read.
    config.www = true;
    IfSettingsManager *manager = m_app ? m_app->settingsManager() : nullptr;
    if (!manager)
        return config;
    QMutexLocker locker(&m_readLock);
    const QString root = manager->root();
    // The group is opened again after exit dropped it, when it is no longer valid, or when the
    // settings root has moved. If opening fails the holder stays empty, and the next call tries
    // again.
    if (!m_readGroup || !m_readGroup->isValid() || root != m_readRoot) {
        m_readGroup = nullptr;
        IfSettings *group = nullptr;
        if (!manager->coreGroup(QString::fromLatin1(kSettingsGroup), &group) || !group)
            return config;
        m_readGroup = QIfHolder<IfSettings>::adopt(group);
        m_readRoot = root;
    }
    IfSettings *settings = m_readGroup.get();
    config.interfaceAddr = settings->value(QStringLiteral("httpInterface"), QString()).toString();
    bool ok = false;
    // A missing key and text that is not a number both end at 8080: "80a" clears ok, and the
    // fallback is taken.
    const int port = settings->value(QStringLiteral("httpPort"), QStringLiteral("8080")).toInt(&ok);
    config.port = ok ? port : 8080;
    config.isEnabled = settings->value(QStringLiteral("httpEnabled"), QStringLiteral("0")).toBool();
    config.api = settings->value(QStringLiteral("httpAPI"), false).toBool();
    config.www = settings->value(QStringLiteral("httpWWW"), true).toBool();
    config.https = settings->value(QStringLiteral("httpHTTPS"), false).toBool();
    return config;
}

void QCorePluginHttp::load()
{
    const QHttpConfigurationInfo config = readConfiguration();
    if (config.isEnabled)
        startServer(config);
}

void QCorePluginHttp::stop()
{
    stopServer();
}

void QCorePluginHttp::exit()
{
    m_observer.reset();
    QMutexLocker locker(&m_readLock);
    m_readGroup = nullptr;
}

void QCorePluginHttp::stopServer()
{
    if (!m_server)
        return;
    // The thread has to end before its object goes, as a running QThread must not be destroyed.
    // The reset also makes a second call return at the top.
    m_server->stopServer();
    m_server.reset();
}

void QCorePluginHttp::startServer(const QHttpConfigurationInfo &config)
{
    // The old server must give up its port first, or a new one on the same port could not bind.
    stopServer();
    m_server = std::make_unique<QHttpServer>(m_app, config, m_owner, &m_status);
    m_server->start(QThread::InheritPriority);
    // The start's summary of what listens includes this server.
    m_server->waitForListener(kListenerWaitMs);
}

void QCorePluginHttp::onGetConfiguration(int, IfHttpGetConfiguration *command)
{
    QHttpGetConfigurationResponse &response = *qCmdResponse<QHttpGetConfiguration>(command);
    // Reports the settings as stored, next to the state of the server.
    response.configuration = readConfiguration();
    response.state1 = m_status.state1();
    response.state2 = m_status.state2();
    command->setResult(true);
}

void QCorePluginHttp::onSetConfiguration(int, IfHttpSetConfiguration *command)
{
    const QHttpConfigurationInfo config
        = qCmdRequest<QHttpSetConfiguration>(command)->configuration;
    if (m_app->log())
        m_app->log()->postConfigurationChange(
            QStringLiteral("HTTP"), command, QString(), QString());
    // Stopped whatever the new values are: with isEnabled false it simply stays down.
    stopServer();
    IfSettings *group = nullptr;
    if (m_app->settingsManager()
        && m_app->settingsManager()->coreGroup(QString::fromLatin1(kSettingsGroup), &group)
        && group) {
        QIfHolder<IfSettings> settings = QIfHolder<IfSettings>::adopt(group);
        settings->setValue(QStringLiteral("httpInterface"), config.interfaceAddr);
        settings->setValue(QStringLiteral("httpPort"), config.port);
        settings->setValue(QStringLiteral("httpEnabled"), config.isEnabled);
        settings->setValue(QStringLiteral("httpAPI"), config.api);
        settings->setValue(QStringLiteral("httpWWW"), config.www);
        settings->setValue(QStringLiteral("httpHTTPS"), config.https);
        // Written out before the restart. The new server gets the command's values directly and
        // does not read them back.
        settings->sync();
    }
    if (config.isEnabled)
        startServer(config);
    command->setResult(true);
}
