#pragma once

// The root of the console's GUI shell: builds and owns the shell services in a
// fixed order, hands them to views and plug-ins through KivInterface, filters
// every event of the application (mouse signals, keyboard shortcuts) and takes
// the services down in a fixed order before the core stops.
//
// Services that the console does not have yet answer null from both getters.
//
// GUI thread only.

#include "client/shell/applog.h"
#include "client/shell/cmdline.h"
#include "client/shell/kivinterface.h"
#include "client/shell/pluginmanager.h"
#include "client/shell/settingsmanager.h"
#include "client/window/connectionmanager.h"
#include "client/window/dealerdata.h"
#include "client/window/joystickmanager.h"
#include "core/taskscheduler2.h"

#include <QCoreApplication>
#include <QStringList>

class QApp;
class QApplication;
class QDragMoveEvent;
class QEvent;
class QLogView;
class QMouseEvent;
class QViewManager;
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

class QKiv : public QKivBase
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
    ActionManagerInterface *actionManager() override { return nullptr; }
    ViewManagerInterface *viewManager() override { return nullptr; }
    AdminManagerInterface *adminManager() override { return nullptr; }
    WindowManagerInterface *windowManager() override { return nullptr; }
    MainMenuInterface *mainMenu() override { return nullptr; }
    IconManagerInterface *iconManager() override { return nullptr; }
    MessageCenterInterface *messageCenter() override { return nullptr; }
    PluginManagerInterface *pluginManager() override;
    InputDeviceContextInterface *inputDeviceContext() override { return nullptr; }
    GridLayoutManagerInterface *gridLayoutManager() override { return nullptr; }
    ConnectionManagerInterface *connectionManager() override;
    DealerDataInterface *dealerData() override;
    CurrentItemInterface *currentItem() override { return nullptr; }
    PTZManagerInterface *ptzManager() override { return nullptr; }
    AudioPlayerInterface *audioPlayer() override { return nullptr; }
    VideoDisplayFactoryInterface *videoDisplayFactory() override { return nullptr; }
    EmapManagerInterface *emapManager() override { return nullptr; }
    JoystickManagerInterface *joystickManager() override;

    // Sets exiting and asks every top-level window to close.
    void exitApplication();
    // Keys for this receiver never reach the shortcuts: window objects (the
    // key reaches the focus widget next), text fields, sliders and the script
    // completer popup.
    static bool isShortcutBlocked(QObject *receiver);

    // The window of recent log lines, hidden until shown.
    QLogView *logView() const { return m_logView; }
    QString settingsPath() const { return m_settingsPath; }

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
    QWindowManager *windows() override { return nullptr; }
    QAdminManager *admin() override { return nullptr; }
    QMainMenu *menu() override { return nullptr; }
    QViewManager *views() { return nullptr; }
    QActionManager *actions() override { return nullptr; }
    QDvrGridLayoutManager *layouts() override { return nullptr; }
    QIconManager *icons() override { return nullptr; }
    QDealerData *dealers() override;
    QMessageCenter *message() override { return nullptr; }
    QPluginManager *plugins() override;
    QInputDeviceContext *input() override { return nullptr; }
    QAppLog *log() override;
    QCurrentItem *current() override { return nullptr; }
    QPtzManager *ptz() override { return nullptr; }
    QAudioPlayer *audio() override { return nullptr; }
    QVideoDisplayFactory *video() override { return nullptr; }
    QKivArchive *archive() const override { return nullptr; }
    QEmapManager *emaps() override { return nullptr; }
    QJoystickManager *joysticks() override;

    void onConnectionStateChanged(bool connected);

protected:
    bool eventFilter(QObject *receiver, QEvent *event) override;
    ArchiveInterface *archiveInterface() override { return nullptr; }

private:
    // The registration steps, in the order the constructor runs them.
    void registerSchedulerActions();
    void registerViews();
    void registerActions();
    void describeClientDevice();
    void buildMainMenu();
    void createQuickAccess();
    void registerVideoLayers();

    bool routeKey(QObject *receiver, QEvent *event);

    QObject *logProperty() const;
    QObject *messageProperty() const { return nullptr; }
    QObject *windowsProperty() const { return nullptr; }
    QObject *pluginsProperty() const;
    QObject *adminProperty() const { return nullptr; }
    QObject *layoutsProperty() const { return nullptr; }
    QObject *menuProperty() const { return nullptr; }
    QObject *inputProperty() const { return nullptr; }
    QObject *dealersProperty() const;
    QObject *actionsProperty() const { return nullptr; }
    QObject *connectionProperty() const;
    QObject *currentProperty() const { return nullptr; }
    QObject *ptzProperty() const { return nullptr; }
    QObject *archiveProperty() const { return nullptr; }

    QApplication *const m_application;
    // The services of the shell in construction order; destroyed in reverse.
    QAppLog m_log;
    QPluginManager m_plugins;
    QCmdLine m_cmdLine;
    QSettingsManager m_settings;
    QConnectionManager m_connection;
    QDealerData m_dealer;
    QCoreTaskScheduler2 m_guiThread;
    QJoystickManager m_joysticks;

    QApp *m_app = nullptr;
    QLogView *m_logView = nullptr;
    QString m_settingsPath;
};
