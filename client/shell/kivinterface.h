#pragma once

// The shell root as views and plug-ins see it: one getter per shell service in
// interface form. A getter answers null while its service does not exist.
// Views receive the shell at construction, plug-ins in
// KivPluginInterface::initialize; neither deletes what a getter returns.

#include <QObject>

struct IfApp;
struct IfTaskScheduler;
class ActionManagerInterface;
class AdminManagerInterface;
class AppLogInterface;
class ArchiveInterface;
class AudioPlayerInterface;
class CmdLineInterface;
class ConnectionManagerInterface;
class CurrentItemInterface;
class DealerDataInterface;
class EmapManagerInterface;
class GridLayoutManagerInterface;
class IconManagerInterface;
class InputDeviceContextInterface;
class JoystickManagerInterface;
class MainMenuInterface;
class MessageCenterInterface;
class PluginManagerInterface;
class PTZManagerInterface;
class SettingsManagerInterface;
class VideoDisplayFactoryInterface;
class ViewManagerInterface;
class WindowManagerInterface;

class KivInterface
{
public:
    /** Slot 0. */
    virtual ~KivInterface() = default;
    /** Slot 1: the core application. */
    virtual IfApp *app() = 0;
    /** Slot 2: the GUI task scheduler. */
    virtual IfTaskScheduler *taskScheduler() = 0;
    /** Slot 3: the option table. */
    virtual CmdLineInterface *cmdLine() = 0;
    /** Slot 4. */
    virtual AppLogInterface *appLog() = 0;
    /** Slot 5. */
    virtual SettingsManagerInterface *settingsManager() = 0;
    /** Slot 6. */
    virtual ActionManagerInterface *actionManager() = 0;
    /** Slot 7. */
    virtual ViewManagerInterface *viewManager() = 0;
    /** Slot 8. */
    virtual AdminManagerInterface *adminManager() = 0;
    /** Slot 9. */
    virtual WindowManagerInterface *windowManager() = 0;
    /** Slot 10. */
    virtual MainMenuInterface *mainMenu() = 0;
    /** Slot 11. */
    virtual IconManagerInterface *iconManager() = 0;
    /** Slot 12. */
    virtual MessageCenterInterface *messageCenter() = 0;
    /** Slot 13. */
    virtual PluginManagerInterface *pluginManager() = 0;
    /** Slot 14. */
    virtual InputDeviceContextInterface *inputDeviceContext() = 0;
    /** Slot 15. */
    virtual GridLayoutManagerInterface *gridLayoutManager() = 0;
    /** Slot 16. */
    virtual ConnectionManagerInterface *connectionManager() = 0;
    /** Slot 17. */
    virtual DealerDataInterface *dealerData() = 0;
    /** Slot 18. */
    virtual CurrentItemInterface *currentItem() = 0;
    /** Slot 19. */
    virtual PTZManagerInterface *ptzManager() = 0;
    /** Slot 20. */
    virtual AudioPlayerInterface *audioPlayer() = 0;
    /** Slot 21. */
    virtual VideoDisplayFactoryInterface *videoDisplayFactory() = 0;
    /** Slot 22. */
    virtual ArchiveInterface *archive() = 0;
    /** Slot 23. */
    virtual EmapManagerInterface *emapManager() = 0;
    /** Slot 24. */
    virtual JoystickManagerInterface *joystickManager() = 0;
};

Q_DECLARE_INTERFACE(KivInterface, "com.varnholt.Kiv.KivInterface/1.0")
