#pragma once

// The shell root as views and plug-ins see it: one getter per shell service in
// interface form. A getter answers null while its service does not exist.
// Views receive the shell at construction, plug-ins in
// KivPluginInterface::initialize; neither deletes what a getter returns. A
// view, action or layer whose constructor takes the console services bundle
// (consoleservices.h) gets that from its factory instead, and never a shell
// that lacks one of those services.
//
// After the interface getters come the same services as objects. The archive
// service is the one whose two getters share a name: the interface form is
// archive() and the object form is the const overload archive() const, so a
// call through a KivInterface pointer gives the interface and one through a
// const pointer the object. The shell root's own class shows only the object
// form (its Qt slot "archive").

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

class QActionManager;
class QAdminManager;
class QAppLog;
class QAudioPlayer;
class QConnectionManager;
class QCoreTaskScheduler2;
class QCurrentItem;
class QDealerData;
class QDvrGridLayoutManager;
class QIconManager;
class QInputDeviceContext;
class QJoystickManager;
class QKivArchive;
class QMainMenu;
class QMessageCenter;
class QPluginManager;
class QPtzManager;
class QSettingsManager;
class QVideoDisplayFactory;
class QWindowManager;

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
    /** Slot 25: the GUI task scheduler. */
    virtual QCoreTaskScheduler2 *guiThread() = 0;
    /** Slot 26. */
    virtual QSettingsManager *settings() = 0;
    /** Slot 27. */
    virtual QConnectionManager *connection() = 0;
    /** Slot 28. */
    virtual QWindowManager *windows() = 0;
    /** Slot 29. */
    virtual QAdminManager *admin() = 0;
    /** Slot 30. */
    virtual QMainMenu *menu() = 0;
    /** Slot 31. */
    virtual QActionManager *actions() = 0;
    /** Slot 32. */
    virtual QDvrGridLayoutManager *layouts() = 0;
    /** Slot 33. */
    virtual QIconManager *icons() = 0;
    /** Slot 34. */
    virtual QDealerData *dealers() = 0;
    /** Slot 35. */
    virtual QMessageCenter *message() = 0;
    /** Slot 36. */
    virtual QPluginManager *plugins() = 0;
    /** Slot 37. */
    virtual QInputDeviceContext *input() = 0;
    /** Slot 38. */
    virtual QAppLog *log() = 0;
    /** Slot 39. */
    virtual QCurrentItem *current() = 0;
    /** Slot 40. */
    virtual QPtzManager *ptz() = 0;
    /** Slot 41. */
    virtual QAudioPlayer *audio() = 0;
    /** Slot 42. */
    virtual QVideoDisplayFactory *video() = 0;
    /** Slot 43: the archive service as object (see above). */
    virtual QKivArchive *archive() const = 0;
    /** Slot 44: the e-map service's interface (its object is the archive layer's). */
    virtual EmapManagerInterface *emaps() = 0;
    /** Slot 45. */
    virtual QJoystickManager *joysticks() = 0;
};

Q_DECLARE_INTERFACE(KivInterface, "com.varnholt.Kiv.KivInterface/1.0")
