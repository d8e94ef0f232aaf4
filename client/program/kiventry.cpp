#include "client/program/kiventry.h"

#include "client/archive/archivekivmodule.h"
#include "client/live/livekivmodule.h"
#include "client/plugins/archive/kivpluginarchive.h"
#include "client/plugins/bolid/kivpluginbolid.h"
#include "client/plugins/databasemanager/kivplugindatabasemanager.h"
#include "client/plugins/doorcontrol/kivplugindoorcontrol.h"
#include "client/plugins/dvrevents/kivplugindvrevents.h"
#include "client/plugins/dvrs/kivplugindvrs.h"
#include "client/plugins/http/kivpluginhttp.h"
#include "client/plugins/pelk/kivdevicepelk.h"
#include "client/plugins/pelkbackup/kivpluginpelkbackup.h"
#include "client/plugins/persons/kivpluginpersons.h"
#include "client/plugins/pos/kivpluginpos.h"
#include "client/plugins/reports/kivpluginreports.h"
#include "client/plugins/serial/kivpluginserial.h"
#include "client/plugins/smtp/kivpluginsmtp.h"
#include "client/plugins/tolmarc/kivplugintolmarc.h"
#include "client/plugins/tolmarcclient/kivplugintolmarcclient.h"
#include "client/plugins/users/kivpluginusers.h"
#include "client/plugins/vca/kivpluginvca.h"
#include "client/plugins/virtualoutputs/kivpluginvirtualoutputs.h"
#include "client/scheduler/schedulerkivmodule.h"
#include "client/shell/cmdlineinterface.h"
#include "client/video/videokivmodule.h"
#include "client/widgets/connectionaddress.h"
#include "client/widgets/connectionmanager.h"
#include "client/window/kiv.h"
#include "client/window/mainapplicationwindow.h"
#include "client/window/mainconfigurationwindow.h"
#include "core/app.h"
#include "core/ifdeviceinfo.h"
#include "core/ifdevicemanager.h"

#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QUuid>

#include <algorithm>
#include <cstdio>

void applyKivStartupConstants(QApplication &application)
{
    QCoreApplication::setApplicationName(QString::fromLatin1(kKivApplicationName));
    QCoreApplication::setOrganizationName(QString::fromLatin1(kKivOrganizationName));
    application.setQuitOnLastWindowClosed(kKivQuitOnLastWindowClosed);
}

std::vector<QKivModuleFactory> kivShellModules()
{
    return {qVideoKivModule(), qLiveKivModule(), qArchiveKivModule(), qSchedulerKivModule()};
}

void addGuiPlugins(QKiv &shell, const QString &applicationFolder)
{
    const QString folder = applicationFolder + QStringLiteral("/kivplugins");
    const QString owner = QStringLiteral("tolmarc");
    PluginManagerInterface *plugins = shell.pluginManager();
    plugins->add(new QKivPluginVirtualOutputs(&shell));
    plugins->add(new KivDevicePelk(&shell));
    plugins->add(new QKivPluginPelkBackup(&shell));
    plugins->add(new QKivPluginDatabaseManager(&shell, false, QString()));
    plugins->add(new QKivPluginUsers(&shell));
    plugins->add(new QKivPluginDvrs(&shell));
    plugins->add(new QKivPluginPos(owner, &shell));
    plugins->add(new QKivPluginDvrEvents(owner, &shell));
    plugins->add(new QKivPluginVca(&shell));
    plugins->add(new QKivPluginSmtp(&shell));
    plugins->add(new QKivPluginHttp(&shell));
    plugins->add(new QKivPluginArchive(&shell));
    plugins->add(new QKivPluginBolid(owner, &shell));
    plugins->add(new QKivPluginSerial(&shell));
    plugins->add(new QKivPluginReports(&shell));
    plugins->add(new QKivPluginTolmarcClient(&shell));
    plugins->add(new QKivPluginTolmarc(&shell));
    plugins->add(new QKivPluginDoorControl(owner, &shell));
    plugins->add(new QKivPluginPersons(owner, &shell));
    shell.plugins()->loadPlugins(folder, &shell);
}

std::vector<std::unique_ptr<QMainApplicationWindow>> createOperatorWindows(QKiv &shell)
{
    QWindowSettingsList records = shell.windows()->startupWindows();
    // Without records one window waits, hidden, for its show action.
    if (records.isEmpty())
        records.append(QWindowSettings());
    bool autoShow = true;
    if (SettingsManagerInterface *settings = shell.settingsManager()) {
        std::unique_ptr<LocalSettingsInterface> group(
            settings->localSettings(QStringLiteral("AutoShowPanels")));
        if (group)
            autoShow = group->value(QStringLiteral("autoShow"), true).toBool();
    }
    const QList<QScreen *> screens = QGuiApplication::screens();
    std::vector<std::unique_ptr<QMainApplicationWindow>> windows;
    // The operator windows are not made over a shell that lacks a console
    // service; the log says why.
    const QConsoleServices *services = shell.consoleServices(QStringLiteral("operator windows"));
    if (!services)
        return windows;
    for (int i = 0; i < records.size(); ++i) {
        const QWindowSettings &record = records.at(i);
        const QString name = QStringLiteral("window.n%1").arg(i);
        // Group names take no dots.
        const QString group = QString(name).replace(QLatin1Char('.'), QLatin1Char('_'));
        LocalSettingsInterface *local
            = shell.settingsManager() ? shell.settingsManager()->localSettings(group) : nullptr;
        auto window = std::make_unique<QMainApplicationWindow>(*services, name, record, local,
            QHash<QString, QVariant> {
                {QStringLiteral("window"), name}, {QStringLiteral("winnum"), i}});
        window->setMargin(2);
        window->setExitOnDisconnect(false);
        window->setAutoShowPanels(autoShow);
        shell.windowManager()->addWindow(name,
            {{QStringLiteral("enabled"), record.enabled}, {QStringLiteral("locked"), record.locked},
                {QStringLiteral("monitor"), record.monitor},
                {QStringLiteral("title"), record.title}},
            window.get());
        QScreen *screen = screens.value(record.monitor, QGuiApplication::primaryScreen());
        if (screen)
            window->setGeometry(screen->availableGeometry());
        if (record.enabled)
            window->show();
        windows.push_back(std::move(window));
    }
    return windows;
}

QKivProgram::QKivProgram(
    QApplication &application, const QString &applicationFolder, const QStringList &arguments)
    : m_modules(kivAppModules())
    , m_shellModules(kivShellModules())
    , m_app(std::make_unique<QApp>(applicationFolder, arguments, false))
{
    addCorePlugins(*m_app);
    m_shell = std::make_unique<QKiv>(&application, m_app.get(), arguments);
    addGuiPlugins(*m_shell, applicationFolder);

    // The console's own device "KIV Client" stays online: its pages (keyboard
    // shortcuts, general settings, the console's task scheduler, the local
    // archive storage) are offered beside the server's.
    if (IfDeviceManager *devices = m_app->deviceManager())
        devices->device(QStringLiteral("kiv"), m_clientDevice.slot());
}

QKivProgram::~QKivProgram()
{
    // The operator console's connection ends while its windows still exist,
    // so that their views write their settings on the way out.
    if (!m_operatorWindows.empty()) {
        if (QConnectionManager *connection = m_shell->connection())
            connection->disconnect();
    }
    m_operatorCloseWatch.reset();
    m_operatorWindows.clear();
    m_shell.reset();
    m_app->exitApplication();
    m_app.reset();
    m_clientDevice = nullptr;
}

int runTolmarcConfig(int argc, char **argv)
{
    QApplication application(argc, argv);
    applyKivStartupConstants(application);
    QKivProgram program(application);
    return program.exec();
}

namespace {

// Ends the event loop once the last shown operator window has been closed.
// (Other top-level windows of the shell, the log view or the toolbox, never
// keep the operator console running.)
class OperatorCloseWatch : public QObject
{
public:
    explicit OperatorCloseWatch(std::vector<QPointer<QWidget>> windows)
        : m_windows(std::move(windows))
    {
        for (const QPointer<QWidget> &window : m_windows)
            window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Close) {
            // The close is decided after the filter: look once it is done.
            QTimer::singleShot(0, this, [this] {
                for (const QPointer<QWidget> &window : m_windows)
                    if (window && window->isVisible())
                        return;
                QCoreApplication::quit();
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::vector<QPointer<QWidget>> m_windows;
};

} // namespace

bool QKivProgram::isOperatorConsole() const
{
    const QVariant value = m_shell->cmdLine()->value(QLatin1String(kKivOperatorOption));
    if (!value.isValid())
        return false;
    const QString text = value.toString().trimmed().toLower();
    return text != QLatin1String("0") && text != QLatin1String("false");
}

void QKivProgram::openOperatorConsole()
{
    if (!m_operatorWindows.empty())
        return;
    m_operatorWindows = createOperatorWindows(*m_shell);
    const bool anyShown = std::any_of(m_operatorWindows.cbegin(), m_operatorWindows.cend(),
        [](const std::unique_ptr<QMainApplicationWindow> &window) { return window->isVisible(); });
    if (!anyShown && !m_operatorWindows.empty())
        m_operatorWindows.front()->show();
    std::vector<QPointer<QWidget>> watched;
    for (const auto &window : m_operatorWindows)
        watched.emplace_back(window.get());
    m_operatorCloseWatch = std::make_unique<OperatorCloseWatch>(std::move(watched));
    if (!m_operatorWindows.empty()) {
        m_operatorWindows.front()->raise();
        m_operatorWindows.front()->activateWindow();
    }
}

int QKivProgram::writeProfile(QIODevice &input)
{
    const CmdLineInterface &options = *m_shell->cmdLine();
    const auto option = [&options](const char *name, const QString &fallback = QString()) {
        return options.value(QLatin1String(name), fallback).toString().trimmed();
    };
    QConnectionAddress address;
    address.serverManager = true;
    address.description = option(kKivWriteProfileOption);
    address.address = option("profile.address", QStringLiteral("127.0.0.1"));
    bool portRead = false;
    address.port = option("profile.port").toInt(&portRead);
    address.login = option("profile.login");
    const QString proxy = option("profile.proxy", QStringLiteral("1")).toLower();
    address.proxy = proxy != QLatin1String("0") && proxy != QLatin1String("false");
    // One line; a password is never longer than this.
    const int kMaxLine = 4096;
    // (readLine reads at most one byte less than it is given.)
    QByteArray line = input.readLine(kMaxLine + 2);
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    address.password = QString::fromUtf8(line);
    const auto refuse = [](const char *text) {
        std::fprintf(stderr, "TolmarcConfig: -writeProfile: %s\n", text);
        return 2;
    };
    if (address.description.isEmpty())
        return refuse("the profile needs a description");
    if (!portRead || address.port <= 0 || address.port > 65535)
        return refuse("-profile.port needs a port from 1 to 65535");
    if (address.address.isEmpty() || address.login.isEmpty())
        return refuse("-profile.address and -profile.login need a value");
    if (line.size() > kMaxLine || address.password.isEmpty())
        return refuse("the password (the first line of the standard input) is missing or too "
                      "long");
    QConnectionAddressBook *book = m_shell->connection()->addressBook();
    int index = -1;
    for (int i = 0; i < book->count() && index < 0; ++i)
        if (book->at(i).description == address.description)
            index = i;
    if (index >= 0) {
        address.id = book->at(index).id;
        book->replace(index, address);
    } else {
        address.id = QStringLiteral("connection") + QUuid::createUuid().toString(QUuid::Id128);
        book->add(address);
    }
    // Read back from the file: a password that could not be sealed is stored
    // empty.
    book->load();
    const int stored = book->indexOf(address.id);
    if (stored < 0 || book->at(stored).password != address.password)
        return refuse("the password could not be stored (see the log)");
    return 0;
}

int QKivProgram::exec()
{
    if (m_shell->cmdLine()->value(QLatin1String(kKivWriteProfileOption)).isValid()) {
        QFile input;
        if (!input.open(stdin, QIODevice::ReadOnly))
            return 2;
        return writeProfile(input);
    }
    if (isOperatorConsole()) {
        openOperatorConsole();
        return QApplication::exec();
    }
    // The window's constructor makes the first login, may run the wizard and
    // may lose the server again. A window that is closing when its
    // constructor returns was only hidden: it is deleted here and no event
    // loop runs, since nothing would be left to end it.
    auto *window = new QMainConfigurationWindow(m_shell.get());
    if (window->isClosing()) {
        const bool connected = window->hasConnected();
        delete window;
        return connected ? 0 : 1;
    }
    // Tool windows (the log view, the message dialog) never keep the program
    // running once the configuration window is gone.
    QObject::connect(window, &QObject::destroyed, qApp, &QCoreApplication::quit);
    // Maximised by a window manager; without one it still fills the screen.
    if (QScreen *screen = QGuiApplication::primaryScreen())
        window->setGeometry(screen->availableGeometry());
    window->show();
    // The operator windows live beside it and go with it, before the shell;
    // those that open at start open behind it.
    const std::vector<std::unique_ptr<QMainApplicationWindow>> operators
        = createOperatorWindows(*m_shell);
    for (const auto &operatorWindow : operators)
        window->addWindowShowAction(operatorWindow->windowName());
    window->raise();
    window->activateWindow();
    return QApplication::exec();
}
