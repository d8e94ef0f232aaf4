#pragma once

// The console services a view, action, video layer or dialog uses, resolved
// once from the shell root by the factory or module that builds it and
// passed to it by value (a set of references; copies are cheap).
//
// Every service in the bundle is one the shell root owns from its
// construction until it takes its plug-ins and views down, so a holder never
// checks one for null: a bundle exists only for a shell that has them all.
// The services a layer adds while it runs (grid layouts, PTZ, audio, the
// video display factory, the archive, e-maps, joysticks) come and go with
// their layer: they stay behind the shell's getters, reached through
// shell(), and whoever uses one checks it where it uses it.
//
// Each service is offered one way: as its object where holders follow its
// signals or ask what its interface does not say (the settings manager's
// server id), else as its interface.
//
// GUI thread only.

#include <QString>

#include <optional>

struct IfApp;
struct IfTaskScheduler;
class ActionManagerInterface;
class AppLogInterface;
class CmdLineInterface;
class ConsoleRootInterface;
class DealerDataInterface;
class KivInterface;
class MainMenuInterface;
class MessageCenterInterface;
class PluginManagerInterface;
class ViewManagerInterface;

class QAdminManager;
class QConnectionManager;
class QCoreTaskScheduler2;
class QCurrentItem;
class QIconManager;
class QInputDeviceContext;
class QSettingsManager;
class QWindowManager;

class QConsoleServices
{
public:
    // The bundle of the shell, or none for a null shell or one that lacks a
    // service; missing (when given) then lists the lacking ones by getter
    // name, comma separated.
    static std::optional<QConsoleServices> resolve(KivInterface *shell, QString *missing = nullptr);

    // The shell itself: the door to the layers' services, which may be null.
    KivInterface &shell() const { return *m_shell; }
    ConsoleRootInterface &root() const { return *m_root; }

    IfApp &app() const { return *m_app; }
    IfTaskScheduler &taskScheduler() const { return *m_taskScheduler; }
    QCoreTaskScheduler2 &guiThread() const { return *m_guiThread; }
    CmdLineInterface &cmdLine() const { return *m_cmdLine; }
    AppLogInterface &appLog() const { return *m_appLog; }
    QSettingsManager &settings() const { return *m_settings; }
    ActionManagerInterface &actionManager() const { return *m_actionManager; }
    ViewManagerInterface &viewManager() const { return *m_viewManager; }
    QAdminManager &admin() const { return *m_admin; }
    QWindowManager &windows() const { return *m_windows; }
    MainMenuInterface &mainMenu() const { return *m_mainMenu; }
    QIconManager &icons() const { return *m_icons; }
    MessageCenterInterface &messageCenter() const { return *m_messageCenter; }
    PluginManagerInterface &pluginManager() const { return *m_pluginManager; }
    QInputDeviceContext &input() const { return *m_input; }
    QConnectionManager &connection() const { return *m_connection; }
    DealerDataInterface &dealerData() const { return *m_dealerData; }
    QCurrentItem &current() const { return *m_current; }

private:
    QConsoleServices() = default;

    KivInterface *m_shell = nullptr;
    ConsoleRootInterface *m_root = nullptr;
    IfApp *m_app = nullptr;
    IfTaskScheduler *m_taskScheduler = nullptr;
    QCoreTaskScheduler2 *m_guiThread = nullptr;
    CmdLineInterface *m_cmdLine = nullptr;
    AppLogInterface *m_appLog = nullptr;
    QSettingsManager *m_settings = nullptr;
    ActionManagerInterface *m_actionManager = nullptr;
    ViewManagerInterface *m_viewManager = nullptr;
    QAdminManager *m_admin = nullptr;
    QWindowManager *m_windows = nullptr;
    MainMenuInterface *m_mainMenu = nullptr;
    QIconManager *m_icons = nullptr;
    MessageCenterInterface *m_messageCenter = nullptr;
    PluginManagerInterface *m_pluginManager = nullptr;
    QInputDeviceContext *m_input = nullptr;
    QConnectionManager *m_connection = nullptr;
    DealerDataInterface *m_dealerData = nullptr;
    QCurrentItem *m_current = nullptr;
};

// The bundle a factory hands to what it makes: resolved at the first call and
// kept. Over a shell that lacks a service the answer is null, and the first
// call logs a critical line naming what was not made and what the shell
// lacks.
class QConsoleServicesSource
{
public:
    explicit QConsoleServicesSource(KivInterface *shell)
        : m_shell(shell)
    { }
    const QConsoleServices *services(const QString &made);

private:
    KivInterface *const m_shell;
    std::optional<QConsoleServices> m_services;
    bool m_resolved = false;
};
