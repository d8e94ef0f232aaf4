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
// GUI thread only.

#include <QString>

#include <optional>

struct IfApp;
struct IfTaskScheduler;
class ActionManagerInterface;
class AdminManagerInterface;
class AppLogInterface;
class CmdLineInterface;
class ConnectionManagerInterface;
class ConsoleRootInterface;
class CurrentItemInterface;
class DealerDataInterface;
class IconManagerInterface;
class InputDeviceContextInterface;
class KivInterface;
class MainMenuInterface;
class MessageCenterInterface;
class PluginManagerInterface;
class SettingsManagerInterface;
class ViewManagerInterface;
class WindowManagerInterface;

class QAdminManager;
class QConnectionManager;
class QCoreTaskScheduler2;
class QCurrentItem;
class QIconManager;
class QInputDeviceContext;
class QPluginManager;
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
    SettingsManagerInterface &settingsManager() const { return *m_settingsManager; }
    QSettingsManager &settings() const { return *m_settings; }
    ActionManagerInterface &actionManager() const { return *m_actionManager; }
    ViewManagerInterface &viewManager() const { return *m_viewManager; }
    AdminManagerInterface &adminManager() const { return *m_adminManager; }
    QAdminManager &admin() const { return *m_admin; }
    WindowManagerInterface &windowManager() const { return *m_windowManager; }
    QWindowManager &windows() const { return *m_windows; }
    MainMenuInterface &mainMenu() const { return *m_mainMenu; }
    IconManagerInterface &iconManager() const { return *m_iconManager; }
    QIconManager &icons() const { return *m_icons; }
    MessageCenterInterface &messageCenter() const { return *m_messageCenter; }
    PluginManagerInterface &pluginManager() const { return *m_pluginManager; }
    QPluginManager &plugins() const { return *m_plugins; }
    InputDeviceContextInterface &inputDeviceContext() const { return *m_inputDeviceContext; }
    QInputDeviceContext &input() const { return *m_input; }
    ConnectionManagerInterface &connectionManager() const { return *m_connectionManager; }
    QConnectionManager &connection() const { return *m_connection; }
    DealerDataInterface &dealerData() const { return *m_dealerData; }
    CurrentItemInterface &currentItem() const { return *m_currentItem; }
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
    SettingsManagerInterface *m_settingsManager = nullptr;
    QSettingsManager *m_settings = nullptr;
    ActionManagerInterface *m_actionManager = nullptr;
    ViewManagerInterface *m_viewManager = nullptr;
    AdminManagerInterface *m_adminManager = nullptr;
    QAdminManager *m_admin = nullptr;
    WindowManagerInterface *m_windowManager = nullptr;
    QWindowManager *m_windows = nullptr;
    MainMenuInterface *m_mainMenu = nullptr;
    IconManagerInterface *m_iconManager = nullptr;
    QIconManager *m_icons = nullptr;
    MessageCenterInterface *m_messageCenter = nullptr;
    PluginManagerInterface *m_pluginManager = nullptr;
    QPluginManager *m_plugins = nullptr;
    InputDeviceContextInterface *m_inputDeviceContext = nullptr;
    QInputDeviceContext *m_input = nullptr;
    ConnectionManagerInterface *m_connectionManager = nullptr;
    QConnectionManager *m_connection = nullptr;
    DealerDataInterface *m_dealerData = nullptr;
    CurrentItemInterface *m_currentItem = nullptr;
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
