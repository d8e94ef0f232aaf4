#include "server/core/servercore.h"

#include "core/app.h"
#include "core/appmodule.h"
#include "core/ifconnectionmanager.h"
#include "dvrcontroller/dvrcontroller.h"
#include "framework/frameworkappmodule.h"
#include "media/mediaappmodule.h"
#include "messages/lpr_messages/lprmessages.h"
#include "messages/pelk_messages/pelkmessages.h"
#include "messages/pos_messages/posmessages.h"
#include "messages/serial_messages/serialmessages.h"
#include "messages/vca_messages/vcamessages.h"
#include "poschannel/poschannel.h"
#include "scheduler/scheduler.h"
#include "scheduler/schedulerappmodule.h"
#include "scheduler/schedulerbuiltinkinds.h"
#include "server/accounts/wmicreader.h"
#include "server/alarmpanel/corepluginbolid.h"
#include "server/base/crashhandler.h"
#include "server/base/listeneroptions.h"
#include "server/commandserver/coreplugintolmarc.h"
#include "server/coreplugins/coreplugintemplate.h"
#include "server/coreplugins/corepluginvirtualoutputs.h"
#include "server/database/databasemanager.h"
#include "server/doors/doormanager.h"
#include "server/doors/onvif/onvifdoormanagerplugin.h"
#include "server/events/coreplugindvrevents.h"
#include "server/events/dvreventsserver.h"
#include "server/http/corepluginhttp.h"
#include "server/mail/corepluginsmtp.h"
#include "server/persons/persondatabase.h"
#include "server/persons/posimagesmanager.h"
#include "server/recorders/dvrmanager.h"
#include "server/reports/reportsdatabase.h"
#include "server/userdb/userdatabase.h"
#include "server/users/userdevicelist.h"
#include "server/users/usermanager.h"

#include <QCoreApplication>
#include <QDir>

namespace {

const QString kSource = QStringLiteral("Tolmarc");
const QString kCategory = QStringLiteral("Core");

// The layers a server installs, lowest first.
std::vector<QAppModuleFactory> serverLayers()
{
    return {qFrameworkAppModule(), qMediaAppModule(&qPosMakeObjectFactory),
        qSchedulerAppModule({&registerSchedulerBuiltinKinds})};
}

} // namespace

QServerCoreSetup QServerCoreSetup::program()
{
    return {QCoreApplication::applicationDirPath(), QCoreApplication::arguments(),
        QServerCore::crashFolder()};
}

QServerCore::QServerCore() = default;

QServerCore::~QServerCore()
{
    if (m_app)
        stop();
}

QString QServerCore::crashFolder()
{
    return QDir::homePath() + QStringLiteral("/Tolmarc");
}

void QServerCore::log(const QString &text)
{
    m_app->log()->log(text, kSource, kCategory);
}

void QServerCore::start(bool echo)
{
    start(echo, QServerCoreSetup::program());
}

void QServerCore::start(bool echo, const QServerCoreSetup &setup)
{
    if (m_app)
        return;
    const QString owner = QString::fromLatin1(kOwner);

    installCrashHandler(setup.crashFolder);
    m_modules = std::make_unique<QAppModules>(serverLayers());
    m_app = new QApp(setup.applicationFolder, setup.arguments, echo);
    setCrashLog(m_app->log());
    QCorePluginManager &plugins = m_app->pluginManagerObject();

    // The built-in plug-ins, in the order in which they initialise, load and
    // start. The full order: the database manager; the template plug-in, the
    // virtual outputs, the scheduler, mail, HTTP, alarm panels, POS images;
    // the message groups below; the door manager, persons, reports, the
    // server's own plug-in, the user manager, the recorder manager; the
    // recorder controller; the recorder events. Each plug-in that is built
    // takes its place here.
    plugins.addPlugin(new QDatabaseManager(owner, true, 0));
    plugins.addPlugin(new QCorePluginTemplate(owner));
    plugins.addPlugin(new QCorePluginVirtualOutputs(owner));
    plugins.addPlugin(new QScheduler(owner));
    plugins.addPlugin(new QCorePluginSmtp(owner));
    plugins.addPlugin(new QCorePluginHttp(owner));
    plugins.addPlugin(new QCorePluginBolid(owner));
    plugins.addPlugin(new QPosImagesManager(owner));

    // Groups that no plug-in registers itself, before any plug-in initialises.
    IfIoManager *types = m_app->ioManager();
    registerPosMessages(types);
    registerVcaMessages(types);
    registerSerialMessages(types);
    registerLprMessages(types);
    // The recorder controller sends the video-server group's commands.
    registerPelkMessages(types);

    auto *doors = new QDoorManager(owner);
    // The door controllers the door manager serves.
    doors->adoptPlugin(new QOnvifDoorManagerPlugin(m_app));
    plugins.addPlugin(static_cast<IfPlugin *>(doors));
    plugins.addPlugin(new QCorePluginPersons(owner));
    plugins.addPlugin(new QCorePluginReports(owner));
    // The client command server and the local configuration server.
    plugins.addPlugin(new QCorePluginTolmarc(owner));
    auto *users = new QUserManager(owner);
    // The user manager's init hands the database manager the user database.
    IfApp *app = m_app;
    users->setDatabaseMaker(
        [app, owner](void *databaseManager, QUserCache *cache, QDeviceManagerListHelper *devices) {
            QIfHolder<QUserDatabase> database(new QUserDatabase(app, owner, cache, devices));
            static_cast<IfDatabaseManager *>(databaseManager)->addDatabasePlugin(database.get());
        });
    plugins.addPlugin(users);
    // The recorder list and tree in the server database. A recorder set up
    // to report delivers its events to the event server of the plug-in
    // "DvrEvents" (added last).
    auto *events = new QCorePluginDvrEvents(owner, 1);
    auto *recorders = new QDvrManager(owner, false);
    recorders->setEventServerLogin([events] {
        QDvrEventServerLogin login;
        if (QDvrEventsServer *server = events->server())
            server->deliveryLogin(&login.port, &login.password);
        return login;
    });
    plugins.addPlugin(recorders);

    // The server's recorder controller has no name of its own.
    m_controller = new QDvrController(QString());
    plugins.addPlugin(m_controller);
    // Last: the hub of the recorder events, with the server's event server.
    plugins.addPlugin(events);

    m_app->initApplication();
    m_controller->connect(owner);
    m_app->connectionManager()->connect(QString::fromLatin1(kCoreUser), QString(), QString());
    // What does not listen is named once more, where the start ends.
    log(qListenerSummary(m_app));
    log(QStringLiteral("Service started"));
}

void QServerCore::stop()
{
    if (!m_app)
        return;
    log(QStringLiteral("Service stopped"));
    m_controller->disconnect();
    m_app->connectionManager()->disconnect();
    m_app->exitApplication();
    setCrashLog(nullptr);
    qListenerForget(m_app);
    delete m_app;
    m_app = nullptr;
    m_controller = nullptr;
    m_modules.reset();
}
