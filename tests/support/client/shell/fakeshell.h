/*
 * Lets code that needs a shell run in a test without a real one: each accessor returns a pointer
 * field or null and does nothing else. The fields start null and are read at every call, so one
 * set later shows up at the next call. Nothing is deleted here, so the test must keep each object
 * alive for as long as it may be used through the shell. Where a service has one accessor for its
 * interface and another for its concrete class, only the admin manager's concrete one reads a
 * field.
 */
#pragma once

// A shell root for the tests of the shell's services: it answers the services
// it is given and null for the others.

#include "client/shell/adminmanager.h"
#include "client/shell/kivinterface.h"

struct FakeShell : KivInterface
{
    IfApp *app() override { return appObject; }
    IfTaskScheduler *taskScheduler() override { return schedulerService; }
    CmdLineInterface *cmdLine() override { return options; }
    AppLogInterface *appLog() override { return logService; }
    SettingsManagerInterface *settingsManager() override { return settingsService; }
    ActionManagerInterface *actionManager() override { return actionService; }
    ViewManagerInterface *viewManager() override { return viewService; }
    AdminManagerInterface *adminManager() override;
    WindowManagerInterface *windowManager() override { return windowService; }
    MainMenuInterface *mainMenu() override { return nullptr; }
    IconManagerInterface *iconManager() override { return iconService; }
    MessageCenterInterface *messageCenter() override { return nullptr; }
    PluginManagerInterface *pluginManager() override { return pluginService; }
    InputDeviceContextInterface *inputDeviceContext() override { return inputService; }
    GridLayoutManagerInterface *gridLayoutManager() override { return layoutService; }
    ConnectionManagerInterface *connectionManager() override { return connectionService; }
    DealerDataInterface *dealerData() override { return nullptr; }
    CurrentItemInterface *currentItem() override { return currentService; }
    PTZManagerInterface *ptzManager() override { return nullptr; }
    AudioPlayerInterface *audioPlayer() override { return nullptr; }
    VideoDisplayFactoryInterface *videoDisplayFactory() override { return nullptr; }
    ArchiveInterface *archive() override { return archiveService; }
    EmapManagerInterface *emapManager() override { return nullptr; }
    JoystickManagerInterface *joystickManager() override { return nullptr; }
    QCoreTaskScheduler2 *guiThread() override { return nullptr; }
    // Stays null even when settingsService is set, so code that goes on to use the concrete
    // settings manager cannot run on this fake.
    QSettingsManager *settings() override { return nullptr; }
    QConnectionManager *connection() override { return nullptr; }
    QWindowManager *windows() override { return nullptr; }
    // Returns the same object as adminManager(), so setting adminService serves both accessors.
    QAdminManager *admin() override { return adminService; }
    QMainMenu *menu() override { return nullptr; }
    QActionManager *actions() override { return nullptr; }
    QDvrGridLayoutManager *layouts() override { return nullptr; }
    QIconManager *icons() override { return nullptr; }
    QDealerData *dealers() override { return nullptr; }
    QMessageCenter *message() override { return nullptr; }
    QPluginManager *plugins() override { return nullptr; }
    QInputDeviceContext *input() override { return nullptr; }
    QAppLog *log() override { return nullptr; }
    QCurrentItem *current() override { return nullptr; }
    QPtzManager *ptz() override { return nullptr; }
    QAudioPlayer *audio() override { return nullptr; }
    QVideoDisplayFactory *video() override { return nullptr; }
    // Overloaded by constness with archive() above: a call through a const shell lands here and
    // gets null even when archiveService is set.
    QKivArchive *archive() const override { return nullptr; }
    EmapManagerInterface *emaps() override { return nullptr; }
    QJoystickManager *joysticks() override { return nullptr; }

    IfApp *appObject = nullptr;
    IfTaskScheduler *schedulerService = nullptr;
    CmdLineInterface *options = nullptr;
    AppLogInterface *logService = nullptr;
    SettingsManagerInterface *settingsService = nullptr;
    PluginManagerInterface *pluginService = nullptr;
    ActionManagerInterface *actionService = nullptr;
    ViewManagerInterface *viewService = nullptr;
    WindowManagerInterface *windowService = nullptr;
    IconManagerInterface *iconService = nullptr;
    InputDeviceContextInterface *inputService = nullptr;
    GridLayoutManagerInterface *layoutService = nullptr;
    ConnectionManagerInterface *connectionService = nullptr;
    CurrentItemInterface *currentService = nullptr;
    ArchiveInterface *archiveService = nullptr;
    // Held as the concrete class because it serves both adminManager() and admin(); an interface
    // pointer would not convert back implicitly.
    QAdminManager *adminService = nullptr;
};

// The implicit conversion to the interface needs the full definition of QAdminManager. The
// function has to be inline, since it is defined outside the struct in a header that several
// sources may include.
inline AdminManagerInterface *FakeShell::adminManager()
{
    return adminService;
}
