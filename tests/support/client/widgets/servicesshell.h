#pragma once

// A test shell that has every console service, so that the console services
// bundle resolves over it, without the console's windows: the shell's own
// managers (settings on a temporary folder, no views or actions registered,
// no plug-ins), the connection manager (local connections only), a dealer
// data stand-in whose texts are their tags, and a root whose program folder
// is the temporary folder. The core application and the GUI task scheduler
// are the caller's (CoreShell). A test may point adminStandIn at a stand-in
// administrator manager before the bundle is first resolved.

#include "client/shell/actionmanager.h"
#include "client/shell/adminmanager.h"
#include "client/shell/applog.h"
#include "client/shell/cmdline.h"
#include "client/shell/consolerootinterface.h"
#include "client/shell/consoleservices.h"
#include "client/shell/dealerdatainterface.h"
#include "client/shell/iconmanager.h"
#include "client/shell/inputcontext.h"
#include "client/shell/messagecenter.h"
#include "client/shell/pluginmanager.h"
#include "client/shell/settingsmanager.h"
#include "client/shell/viewmanager.h"
#include "client/shell/windowmanager.h"
#include "client/widgets/connectionmanager.h"
#include "core/taskscheduler2.h"
#include "tests/support/client/shell/fakeshell.h"

#include <QTemporaryDir>

#include <optional>

namespace tolmarc::test {

class DealerStandIn : public DealerDataInterface
{
public:
    QPixmap cameraBitmap(bool) override { return {}; }
    QImage brandingImage() override { return {}; }
    QImage smallBrandingImage() override { return {}; }
    QPixmap dealerBitmap() override { return {}; }
    QPixmap logo() override { return {}; }
    QPixmap splashScreen() override { return {}; }
    QPixmap pixmap(const QString &) override { return {}; }
    QString name() override { return QStringLiteral("name"); }
    QString longName() override { return QStringLiteral("longName"); }
    QString shortName() override { return QStringLiteral("shortName"); }
    QString string(const QString &tagName) override { return tagName; }
    QString replaceTaggedStrings(const QString &oldText) override { return oldText; }
};

class ServicesShell : public FakeShell, public ConsoleRootInterface
{
public:
    ServicesShell(IfApp *app, QCoreTaskScheduler2 *guiThread)
        : m_guiThread(guiThread)
        , m_plugins(m_log)
        , m_connection(nullptr, &m_settings)
        , m_windows(*this)
        , m_menu(*this)
        , m_messages(*this)
        , m_current(&m_connection)
    {
        appObject = app;
        schedulerService = guiThread;
        options = &m_options;
        logService = &m_log;
        settingsService = &m_settings;
        pluginService = &m_plugins;
        actionService = &m_actions;
        viewService = &m_views;
        windowService = &m_windows;
        iconService = &m_icons;
        inputService = &m_input;
        connectionService = &m_connection;
        currentService = &m_current;
        adminService = &m_admin;
        m_settings.setSettingsRoot(m_folder.path());
        m_views.init();
        m_actions.init();
        m_connection.init({*app, *guiThread, m_options, m_log, m_dealer});
        m_messages.init(&m_connection);
    }
    ~ServicesShell() override
    {
        m_messages.shutdown();
        m_connection.shutdown();
    }
    ServicesShell(const ServicesShell &) = delete;
    ServicesShell &operator=(const ServicesShell &) = delete;

    // The bundle over this shell (every service is there).
    const QConsoleServices &services()
    {
        if (!m_services)
            m_services = QConsoleServices::resolve(this);
        return *m_services;
    }

    // KivInterface: what FakeShell leaves null, and the connection manager
    // already while the members are made (the window manager and the current
    // item follow it from their construction).
    ConnectionManagerInterface *connectionManager() override { return &m_connection; }
    AdminManagerInterface *adminManager() override { return admin(); }
    MainMenuInterface *mainMenu() override { return &m_menu; }
    MessageCenterInterface *messageCenter() override { return &m_messages; }
    DealerDataInterface *dealerData() override { return &m_dealer; }
    QCoreTaskScheduler2 *guiThread() override { return m_guiThread; }
    QSettingsManager *settings() override { return &m_settings; }
    QConnectionManager *connection() override { return &m_connection; }
    QWindowManager *windows() override { return &m_windows; }
    QAdminManager *admin() override { return adminStandIn ? adminStandIn : &m_admin; }
    QMainMenu *menu() override { return &m_menu; }
    QActionManager *actions() override { return &m_actions; }
    QIconManager *icons() override { return &m_icons; }
    QMessageCenter *message() override { return &m_messages; }
    QPluginManager *plugins() override { return &m_plugins; }
    QInputDeviceContext *input() override { return &m_input; }
    QAppLog *log() override { return &m_log; }
    QCurrentItem *current() override { return &m_current; }

    // ConsoleRootInterface: no log window, tool windows, language or style.
    QString programFolder() const override { return m_folder.path(); }
    void exitApplication() override { m_exiting = true; }
    bool isExiting() const override { return m_exiting; }
    QLogView *logView() const override { return nullptr; }
    QWidget *toolboxWindow() const override { return nullptr; }
    QWidget *ptzControlView() const override { return nullptr; }
    QLanguageManager *languageManager() override { return nullptr; }
    QStyleManager *styleManager() override { return nullptr; }
    void connectPointer(QObject *, const QConsolePointerHandlers &) override { }

    QAdminManager *adminStandIn = nullptr;

private:
    QTemporaryDir m_folder;
    QCoreTaskScheduler2 *const m_guiThread;
    QCmdLine m_options;
    QAppLog m_log;
    QSettingsManager m_settings;
    QPluginManager m_plugins;
    QActionManager m_actions;
    QViewManager m_views;
    QAdminManager m_admin;
    QConnectionManager m_connection;
    QWindowManager m_windows;
    QMainMenu m_menu;
    QIconManager m_icons;
    QMessageCenter m_messages;
    QInputDeviceContext m_input;
    QCurrentItem m_current;
    DealerStandIn m_dealer;
    bool m_exiting = false;
    std::optional<QConsoleServices> m_services;
};

} // namespace tolmarc::test
