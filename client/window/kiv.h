#pragma once

// The root of the console's GUI shell: builds and owns the shell services in a
// fixed order, hands them to views and plug-ins through KivInterface, filters
// every event of the application (mouse signals, keyboard shortcuts) and takes
// the services down in a fixed order before the core stops.
//
// Services that the console does not have yet answer null from both getters.
// The layers above the window layer add theirs through the modules installed
// when the shell is built (kivmodule.h).
//
// GUI thread only.

#include "client/shell/actionmanager.h"
#include "client/shell/adminmanager.h"
#include "client/shell/applog.h"
#include "client/shell/cmdline.h"
#include "client/shell/consolerootinterface.h"
#include "client/shell/consoleservices.h"
#include "client/shell/iconmanager.h"
#include "client/shell/inputcontext.h"
#include "client/shell/kivinterface.h"
#include "client/shell/languagemanager.h"
#include "client/shell/messagecenter.h"
#include "client/shell/pluginmanager.h"
#include "client/shell/settingsmanager.h"
#include "client/shell/stylemanager.h"
#include "client/shell/viewmanager.h"
#include "client/shell/windowmanager.h"
#include "client/widgets/connectionmanager.h"
#include "client/window/dealerdata.h"
#include "client/window/kivmodule.h"
#include "core/taskscheduler2.h"

#include <QCoreApplication>
#include <QHash>
#include <QPointer>
#include <QStringList>

#include <memory>
#include <vector>

class ActionShortcutManagerInterface;
class QApp;
class QApplication;
class QKivArchive;
class QDragMoveEvent;
class QEvent;
class QLogView;
class QMouseEvent;
class QToolboxView;
class QWidget;

// The QObject and KivInterface parts of the shell root. It gives the
// interface form of the archive getter its body outside QKiv, so that in QKiv
// the name archive is the object form alone: its Qt slot.
class QKivBase : public QObject, public KivInterface
{
    Q_OBJECT
    Q_INTERFACES(KivInterface)

public:
    ArchiveInterface *archive() final { return archiveInterface(); }

protected:
    QKivBase() = default;
    virtual ArchiveInterface *archiveInterface() = 0;
};

class QKiv : public QKivBase, public ConsoleRootInterface
{
    Q_OBJECT
    Q_PROPERTY(QObject *log READ logProperty)
    Q_PROPERTY(QObject *message READ messageProperty)
    Q_PROPERTY(QObject *windows READ windowsProperty)
    Q_PROPERTY(QObject *plugins READ pluginsProperty)
    Q_PROPERTY(QObject *admin READ adminProperty)
    Q_PROPERTY(QObject *layouts READ layoutsProperty)
    Q_PROPERTY(QObject *menu READ menuProperty)
    Q_PROPERTY(QObject *input READ inputProperty)
    Q_PROPERTY(QObject *dealers READ dealersProperty)
    Q_PROPERTY(QObject *actions READ actionsProperty)
    Q_PROPERTY(QObject *connection READ connectionProperty)
    Q_PROPERTY(QObject *current READ currentProperty)
    Q_PROPERTY(QObject *ptz READ ptzProperty)
    Q_PROPERTY(QObject *archive READ archiveProperty)

public:
    // application: the shell filters its events; app: the started core, whose
    // application folder is the shell's. arguments: the command line of the
    // option table (the program's own by default).
    QKiv(QApplication *application, QApp *app,
        const QStringList &arguments = QCoreApplication::arguments());
    ~QKiv() override;

    // The interface forms.
    IfApp *app() override;
    IfTaskScheduler *taskScheduler() override;
    AppLogInterface *appLog() override;
    SettingsManagerInterface *settingsManager() override;
    ActionManagerInterface *actionManager() override { return &m_actions; }
    ViewManagerInterface *viewManager() override { return &m_views; }
    AdminManagerInterface *adminManager() override { return &m_admin; }
    WindowManagerInterface *windowManager() override { return &m_windows; }
    MainMenuInterface *mainMenu() override { return &m_menu; }
    IconManagerInterface *iconManager() override { return &m_icons; }
    MessageCenterInterface *messageCenter() override { return &m_messages; }
    PluginManagerInterface *pluginManager() override;
    InputDeviceContextInterface *inputDeviceContext() override { return &m_input; }
    GridLayoutManagerInterface *gridLayoutManager() override { return m_layoutsFace; }
    ConnectionManagerInterface *connectionManager() override;
    DealerDataInterface *dealerData() override;
    CurrentItemInterface *currentItem() override { return &m_current; }
    PTZManagerInterface *ptzManager() override { return m_ptzFace; }
    AudioPlayerInterface *audioPlayer() override { return m_audioFace; }
    VideoDisplayFactoryInterface *videoDisplayFactory() override { return m_videoFactory; }
    EmapManagerInterface *emapManager() override { return m_emaps; }
    JoystickManagerInterface *joystickManager() override { return m_joysticksFace; }

    // The video layer's display factory (both views of one object), set by
    // its module when the services have started and cleared at its teardown;
    // null in a shell without that layer.
    void setVideoDisplayFactory(QVideoDisplayFactory *object, VideoDisplayFactoryInterface *factory)
    {
        m_video = object;
        m_videoFactory = factory;
    }

    // The live layer's grid layout manager (three views of one object), set
    // by its module when the services have started and cleared at its
    // teardown; null in a shell without that layer.
    void setGridLayoutManager(
        QDvrGridLayoutManager *manager, QObject *object, GridLayoutManagerInterface *face)
    {
        m_layouts = manager;
        m_layoutsObject = object;
        m_layoutsFace = face;
    }

    // The live layer's PTZ manager and joystick manager (each object and
    // interface views of one object), set by its module when the services
    // have started and cleared at its teardown; null in a shell without that
    // layer.
    void setPtzManager(QPtzManager *manager, QObject *object, PTZManagerInterface *face)
    {
        m_ptz = manager;
        m_ptzObject = object;
        m_ptzFace = face;
    }
    void setJoystickManager(QJoystickManager *manager, JoystickManagerInterface *face)
    {
        m_joysticks = manager;
        m_joysticksFace = face;
    }
    // The PTZ control window of a connection, set by the live layer's module
    // while connected.
    void setPtzControlView(QWidget *view) { m_ptzControlView = view; }

    // The live layer's audio player (both views of one object), set by its
    // module when the services have started and cleared at its teardown;
    // null in a shell without that layer.
    void setAudioPlayer(QAudioPlayer *player, AudioPlayerInterface *face)
    {
        m_audio = player;
        m_audioFace = face;
    }

    // The archive layer's e-map manager, set by its module when the services
    // have started (after the audio player) and cleared at its teardown; null
    // in a shell without that layer.
    void setEmapManager(EmapManagerInterface *manager) { m_emaps = manager; }

    // Sets exiting and asks every top-level window to close.
    void exitApplication() override;
    bool isExiting() const override { return exiting; }
    QString programFolder() const override;
    void connectPointer(QObject *receiver, const QConsolePointerHandlers &handlers) override;
    // Keys for this receiver never reach the shortcuts: window objects (the
    // key reaches the focus widget next), text fields, sliders and the script
    // completer popup.
    bool isShortcutBlocked(QObject *receiver);
    // Line edits, text edits and sliders, which keep their keys.
    static bool isTextEntryClass(QObject *receiver);

    // The window of recent log lines, hidden until shown.
    QLogView *logView() const override { return m_logView; }
    // The tool windows of a connection; null while there is none (the PTZ
    // control window also in a shell without the live layer).
    QToolboxView *toolboxView() const { return m_toolboxView; }
    QWidget *toolboxWindow() const override;
    QWidget *ptzControlView() const override { return m_ptzControlView; }
    QString settingsPath() const { return m_settingsPath; }
    // The console services of what this shell root's windows make, resolved
    // at the first call; null (logged once, naming what was not made) while
    // the shell lacks one.
    const QConsoleServices *consoleServices(const QString &made)
    {
        return m_services.services(made);
    }
    QLanguageManager *languageManager() override { return &m_language; }
    // The archive service, given by the archive layer's module at
    // QKivPoint::ServicesStarted and taken back (all null) at its teardown;
    // the three are one object. Without that module the shell has none.
    void setArchiveService(QKivArchive *archive, QObject *object, ArchiveInterface *face);
    QStyleManager *styleManager() override { return &m_style; }

    bool exiting = false;

signals:
    void mouseMoved(QWidget *widget, QMouseEvent *e);
    void mouseDragMoved(QWidget *widget, QDragMoveEvent *e);
    void mousePressed(QWidget *widget, QMouseEvent *e);
    void mouseReleased(QWidget *widget, QMouseEvent *e);

public slots:
    IfApp *core();
    QCoreTaskScheduler2 *guiThread() override;
    CmdLineInterface *cmdLine() override;
    QSettingsManager *settings() override;
    QConnectionManager *connection() override;
    QWindowManager *windows() override { return &m_windows; }
    QAdminManager *admin() override { return &m_admin; }
    QMainMenu *menu() override { return &m_menu; }
    QViewManager *views() { return &m_views; }
    QActionManager *actions() override { return &m_actions; }
    QDvrGridLayoutManager *layouts() override { return m_layouts; }
    QIconManager *icons() override { return &m_icons; }
    QDealerData *dealers() override;
    QMessageCenter *message() override { return &m_messages; }
    QPluginManager *plugins() override;
    QInputDeviceContext *input() override { return &m_input; }
    QAppLog *log() override;
    QCurrentItem *current() override { return &m_current; }
    QPtzManager *ptz() override { return m_ptz; }
    QAudioPlayer *audio() override { return m_audio; }
    QVideoDisplayFactory *video() override { return m_video; }
    QKivArchive *archive() const override { return m_archive; }
    EmapManagerInterface *emaps() override { return m_emaps; }
    QJoystickManager *joysticks() override { return m_joysticks; }

    void onConnectionStateChanged(bool connected);

protected:
    bool eventFilter(QObject *receiver, QEvent *event) override;
    ArchiveInterface *archiveInterface() override { return m_archiveFace; }

private:
    // Whether the user of the connection administers the server (true
    // without a connection through one).
    bool holdsAdministratorRight();
    // The registration steps, in the order the constructor runs them; the
    // catalogue's factories are the window layer's and the modules'.
    void registerSchedulerActions(const QShellCatalogue::Bindings &bindings);
    void registerViews(const QShellCatalogue::Bindings &bindings);
    void registerActions(const QShellCatalogue::Bindings &bindings);
    void describeClientDevice();
    void buildMainMenu();
    void registerVideoLayers(const QShellCatalogue::Bindings &bindings);
    // The modules' hooks at one point: build first module first, teardown
    // last module first.
    void buildModules(QKivPoint point);
    void teardownModules(QKivPoint point);
    bool emapEnabled() const;

    bool routeKey(QObject *receiver, QEvent *event);
    // The shortcut manager "ShortcutsKeyboard", cast once per object.
    ActionShortcutManagerInterface *shortcutManager();

    QObject *logProperty() const;
    QObject *messageProperty() const { return const_cast<QMessageCenter *>(&m_messages); }
    QObject *windowsProperty() const { return const_cast<QWindowManager *>(&m_windows); }
    QObject *pluginsProperty() const;
    QObject *adminProperty() const { return const_cast<QAdminManager *>(&m_admin); }
    QObject *layoutsProperty() const { return m_layoutsObject; }
    QObject *menuProperty() const { return const_cast<QMainMenu *>(&m_menu); }
    QObject *inputProperty() const { return const_cast<QInputDeviceContext *>(&m_input); }
    QObject *dealersProperty() const;
    QObject *actionsProperty() const { return const_cast<QActionManager *>(&m_actions); }
    QObject *connectionProperty() const;
    QObject *currentProperty() const { return const_cast<QCurrentItem *>(&m_current); }
    QObject *ptzProperty() const { return m_ptzObject; }
    QObject *archiveProperty() const { return m_archiveObject; }

    QApplication *const m_application;
    // The modules of the layers above, lowest layer first; made before the
    // services and destroyed, last first, after every teardown.
    std::vector<std::unique_ptr<IfKivModule>> m_modules;
    // The services of the shell in construction order; destroyed in reverse.
    QAppLog m_log;
    QPluginManager m_plugins;
    QPointer<QObject> m_shortcutObject;
    ActionShortcutManagerInterface *m_shortcutFace = nullptr;
    QHash<const QMetaObject *, bool> m_textEntryClasses;
    QStyleManager m_style;
    QLanguageManager m_language;
    QCmdLine m_cmdLine;
    QSettingsManager m_settings;
    QAdminManager m_admin;
    QConnectionManager m_connection;
    QWindowManager m_windows;
    QViewManager m_views;
    QMainMenu m_menu;
    QActionManager m_actions;
    QIconManager m_icons;
    QDealerData m_dealer;
    QMessageCenter m_messages;
    QInputDeviceContext m_input;
    QCurrentItem m_current;
    QCoreTaskScheduler2 m_guiThread;
    QVideoDisplayFactory *m_video = nullptr;
    VideoDisplayFactoryInterface *m_videoFactory = nullptr;
    QDvrGridLayoutManager *m_layouts = nullptr;
    QObject *m_layoutsObject = nullptr;
    GridLayoutManagerInterface *m_layoutsFace = nullptr;
    QJoystickManager *m_joysticks = nullptr;
    JoystickManagerInterface *m_joysticksFace = nullptr;

    QApp *m_app = nullptr;
    QKivArchive *m_archive = nullptr;
    QObject *m_archiveObject = nullptr;
    ArchiveInterface *m_archiveFace = nullptr;
    QPtzManager *m_ptz = nullptr;
    QObject *m_ptzObject = nullptr;
    PTZManagerInterface *m_ptzFace = nullptr;
    QAudioPlayer *m_audio = nullptr;
    AudioPlayerInterface *m_audioFace = nullptr;
    EmapManagerInterface *m_emaps = nullptr;
    QLogView *m_logView = nullptr;
    QToolboxView *m_toolboxView = nullptr;
    QWidget *m_ptzControlView = nullptr;
    QString m_settingsPath;
    // The console services of the windows this shell makes itself.
    QConsoleServicesSource m_services {this};
};
