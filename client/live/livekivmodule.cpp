/*
 * Plugs the live part into the shell: action and view factories under fixed names, the layout,
 * PTZ, joystick and audio managers, quick access and the keyboard shortcuts. bind only fills the
 * catalogue, build creates the managers at ServicesStarted and the shortcuts at Registered, and
 * teardown takes the module's own objects out of the shell again. connectionChanged makes the PTZ
 * control window and starts the joysticks on connect, and undoes both on disconnect. The objects
 * are built from the service bundle that servicesOf returns; without it they are not made.
 */
#include "client/live/livekivmodule.h"

#include "client/live/actionshortcutconfigview.h"
#include "client/live/actionshortcutmanager.h"
#include "client/live/audiogroupaction.h"
#include "client/live/audioplayer.h"
#include "client/live/deviceactions.h"
#include "client/live/gridlayoutactions.h"
#include "client/live/gridlayoutmanager.h"
#include "client/live/gridlayoutmanagerview.h"
#include "client/live/gridlayoutview.h"
#include "client/live/joystickmanager.h"
#include "client/live/layoutactionstoolbar.h"
#include "client/live/ptzactions.h"
#include "client/live/ptzcontrolview.h"
#include "client/live/ptzmanager.h"
#include "client/live/quickaccessmanager.h"
#include "client/shell/consoleservices.h"
#include "client/shell/shellfactories.h"
#include "client/widgets/popuprunner.h"
#include "client/window/catalogue.h"
#include "client/window/kiv.h"

#include <memory>

namespace {

class QLiveKivModule : public IfKivModule
{
public:
    // No factory is created yet: the lambdas capture nothing and receive the shell when they are
    // called. Each key is the name under which the action or view is looked up, so it has to match
    // the name its users ask for.
    void bind(QKiv &, QShellCatalogue::Bindings &bindings) override
    {
        bindings.views.insert(QStringLiteral("WindowMainView"),
            [](KivInterface *shell, int flags) -> ViewFactoryInterface * {
                return new QGenericViewFactory<QGridLayoutView>(shell, flags);
            });
        bindings.actions.insert(QStringLiteral("layout"),
            [](KivInterface *shell, int flags) -> ActionFactoryInterface * {
                return new QGenericActionFactory<QGridLayoutAction>(shell, flags);
            });
        bindings.actions.insert(QStringLiteral("layoutGroup"),
            [](KivInterface *shell, int flags) -> ActionFactoryInterface * {
                return new QGridLayoutGroupActionFactory<QGridLayoutGroupAction>(shell, flags);
            });
        bindings.actions.insert(QStringLiteral("ShowGrid"),
            [](KivInterface *shell, int flags) -> ActionFactoryInterface * {
                return new QGridLayoutTypeActionFactory(shell, flags);
            });
        bindings.actions.insert(QStringLiteral("NextLayout"),
            [](KivInterface *shell, int flags) -> ActionFactoryInterface * {
                return new QGenericActionFactory<QGridLayoutNextAction>(shell, flags);
            });
        bindings.actions.insert(QStringLiteral("PrevLayout"),
            [](KivInterface *shell, int flags) -> ActionFactoryInterface * {
                return new QGenericActionFactory<QGridLayoutPrevAction>(shell, flags);
            });
        bindPtzActions(bindings);
        bindDeviceActions(bindings);
        bindings.actions.insert(QStringLiteral("audioGroup"),
            [](KivInterface *shell, int flags) -> ActionFactoryInterface * {
                return new QAudioGroupActionFactory<QAudioGroupAction>(shell, flags);
            });
        bindQuickAccessActions(bindings);
        bindLayoutViews(bindings);
    }

    void build(QKiv &shell, QKivPoint point) override
    {
        // Points other than Registered and ServicesStarted have no effect here.
        if (point == QKivPoint::Registered)
            buildShortcuts(shell);
        if (point != QKivPoint::ServicesStarted)
            return;
        const QConsoleServices *services = servicesOf(
            shell, QStringLiteral("the layout, PTZ, joystick, audio and quick access managers"));
        // Without the bundle none of the managers is made, which is why teardown and
        // connectionChanged test the pointers before use.
        if (!services)
            return;
        m_layouts = std::make_unique<QDvrGridLayoutManager>(*services);
        // Started before the shell learns of it, so whoever gets the layout manager from the shell
        // finds it already started.
        m_layouts->start();
        shell.setGridLayoutManager(m_layouts.get(), m_layouts.get(), m_layouts.get());
        m_ptz = std::make_unique<QPtzManager>(*services);
        shell.setPtzManager(m_ptz.get(), m_ptz.get(), m_ptz.get());
        m_joysticks = std::make_unique<QJoystickManager>(*services);
        shell.setJoystickManager(m_joysticks.get(), m_joysticks.get());
        // Opens the settings, and also loads any joystick added since the setter above made the
        // manager reachable.
        m_joysticks->init();
        m_audio = std::make_unique<QAudioPlayer>(*services);
        shell.setAudioPlayer(m_audio.get(), m_audio.get());
        // Before the shortcut manager is built (at Registered); the registry
        // owns it.
        auto *quickAccess = new QQuickAccessManager(*services, &shell);
        // Dialog, delay and built-in items are in place before registration makes the object
        // reachable by name.
        quickAccess->createDialog();
        quickAccess->readDelay();
        quickAccess->addBuiltinItems();
        // On false the registry has not taken the object, so it is deleted here.
        if (!services->pluginManager().registerObject(
                QStringLiteral("QuickAccessManager"), quickAccess))
            delete quickAccess;
    }

    void teardown(QKiv &shell, QKivPoint point) override
    {
        // The earlier of the two stages. The shell's pointer is cleared before the window is
        // deleted, and the joystick manager gives up its joysticks and settings but stays alive
        // until the later stage.
        if (point == QKivPoint::Registered) {
            // The window saves its arrangement through the services still up.
            shell.setPtzControlView(nullptr);
            m_ptzControlView.reset();
            if (m_joysticks)
                m_joysticks->exit();
            return;
        }
        // The managers go in the reverse order of build. Each is taken out of the shell before it
        // is deleted, so the shell is not left with a pointer to a deleted object.
        if (m_audio) {
            shell.setAudioPlayer(nullptr, nullptr);
            m_audio.reset();
        }
        if (m_joysticks) {
            shell.setJoystickManager(nullptr, nullptr);
            m_joysticks.reset();
        }
        if (m_ptz) {
            shell.setPtzManager(nullptr, nullptr, nullptr);
            m_ptz.reset();
        }
        if (m_layouts) {
            shell.setGridLayoutManager(nullptr, nullptr, nullptr);
            m_layouts.reset();
        }
    }

    void connectionChanged(QKiv &shell, bool connected) override
    {
        if (connected) {
            if (const QConsoleServices *services
                = servicesOf(shell, QStringLiteral("the PTZ control window"))) {
                const QString name = QStringLiteral("PtzControlView");
                QSettingsManager &settings = services->settings();
                // The window is made anew on connect and gets no parent widget, so
                // m_ptzControlView is its only owner.
                m_ptzControlView.reset(
                    new QPtzControlView(*services, QString(), settings.localSettings(name),
                        settings.globalSettings(name), QHash<QString, QVariant>(), nullptr));
                shell.setPtzControlView(m_ptzControlView.get());
            }
            // Joysticks start even if the window could not be made.
            if (m_joysticks)
                m_joysticks->start();
            return;
        }
        // Once the manager is stopped its slots ignore reports, so no joystick input is acted on
        // while the window is taken away.
        if (m_joysticks)
            m_joysticks->stop();
        // The shell lets go of the window first; release() then passes the ownership on, where
        // reset() would delete the window on the spot.
        shell.setPtzControlView(nullptr);
        // Its menus and dialogs may be running below this call.
        QPopupRunner::retireWidget(m_ptzControlView.release());
    }

private:
    // The bundle of the shell, resolved at the first call; null over a shell
    // that lacks a service (the first call logs what was not made).
    const QConsoleServices *servicesOf(QKiv &shell, const QString &made)
    {
        // The source is made once and kept, even if services() returns null, so later calls ask
        // the same one. The text says what the caller is about to build.
        if (!m_services)
            m_services = std::make_unique<QConsoleServicesSource>(&shell);
        return m_services->services(made);
    }

    // The keyboard shortcuts, after the quick access manager; the shell's
    // plug-in registry owns them.
    void buildShortcuts(QKiv &shell)
    {
        const QConsoleServices *services
            = servicesOf(shell, QStringLiteral("the keyboard shortcuts"));
        if (!services)
            return;
        // Set up before registration, and deleted if the registry refuses it, since only a
        // registered object has another owner.
        auto *shortcuts = new QActionShortcutManager(*services, QStringLiteral("keyboard"));
        shortcuts->init();
        if (!services->pluginManager().registerObject(
                QStringLiteral("ShortcutsKeyboard"), shortcuts))
            delete shortcuts;
    }

    // The keys are view names; "LayoutsToolBar", for example, leads to the bar with the recorder
    // choice and the layout buttons.
    static void bindLayoutViews(QShellCatalogue::Bindings &bindings)
    {
        bindings.views.insert(QStringLiteral("GridLayoutManager"),
            [](KivInterface *shell, int flags) -> ViewFactoryInterface * {
                return new QGenericViewFactory<QGridLayoutManagerView>(shell, flags);
            });
        bindings.views.insert(QStringLiteral("ShortcutConfigView"),
            [](KivInterface *shell, int flags) -> ViewFactoryInterface * {
                return new QGenericViewFactory<QActionShortcutConfigView>(shell, flags);
            });
        bindings.views.insert(QStringLiteral("LayoutsToolBar"),
            [](KivInterface *shell, int flags) -> ViewFactoryInterface * {
                return new QGenericViewFactory<QLayoutActionsToolBar>(shell, flags);
            });
    }

    // Move, zoom, focus and iris are entered twice. The plain names use a factory of their own,
    // the JoyPtz names reach the same action classes through the generic factory, so a change to
    // one of those classes affects both names.
    static void bindPtzActions(QShellCatalogue::Bindings &bindings)
    {
        bindings.actions.insert(QStringLiteral("PtzMove"),
            [](KivInterface *shell, int flags) -> ActionFactoryInterface * {
                return new QPtzMoveActionFactory<QPtzMoveAction>(shell, flags);
            });
        bindings.actions.insert(QStringLiteral("PtzZoom"),
            [](KivInterface *shell, int flags) -> ActionFactoryInterface * {
                return new QPtzZoomActionFactory<QPtzZoomAction>(shell, flags);
            });
        bindings.actions.insert(QStringLiteral("PtzFocus"),
            [](KivInterface *shell, int flags) -> ActionFactoryInterface * {
                return new QPtzFocusActionFactory<QPtzFocusAction>(shell, flags);
            });
        bindings.actions.insert(QStringLiteral("PtzIris"),
            [](KivInterface *shell, int flags) -> ActionFactoryInterface * {
                return new QPtzIrisActionFactory<QPtzIrisAction>(shell, flags);
            });
        bindings.actions.insert(QStringLiteral("JoyPtzMove"),
            [](KivInterface *shell, int flags) -> ActionFactoryInterface * {
                return new QGenericActionFactory<QPtzMoveAction>(shell, flags);
            });
        bindings.actions.insert(QStringLiteral("JoyPtzZoom"),
            [](KivInterface *shell, int flags) -> ActionFactoryInterface * {
                return new QGenericActionFactory<QPtzZoomAction>(shell, flags);
            });
        bindings.actions.insert(QStringLiteral("JoyPtzFocus"),
            [](KivInterface *shell, int flags) -> ActionFactoryInterface * {
                return new QGenericActionFactory<QPtzFocusAction>(shell, flags);
            });
        bindings.actions.insert(QStringLiteral("JoyPtzIris"),
            [](KivInterface *shell, int flags) -> ActionFactoryInterface * {
                return new QGenericActionFactory<QPtzIrisAction>(shell, flags);
            });
        // This entry and the two after it have no JoyPtz counterpart.
        bindings.actions.insert(QStringLiteral("PtzPreset"),
            [](KivInterface *shell, int flags) -> ActionFactoryInterface * {
                return new QPtzPresetActionsFactory<QPtzPresetAction>(shell, flags);
            });
        bindings.actions.insert(QStringLiteral("PtzSpeed"),
            [](KivInterface *shell, int flags) -> ActionFactoryInterface * {
                return new QPtzSpeedActionFactory<QPtzSpeedAction>(shell, flags);
            });
        bindings.actions.insert(QStringLiteral("PtzControlViewAction"),
            [](KivInterface *shell, int flags) -> ActionFactoryInterface * {
                return new QGenericActionFactory<QPtzControlViewAction>(shell, flags);
            });
    }

    // Declared first and so destroyed last: the source of the bundle outlives the managers below
    // that were built from it.
    std::unique_ptr<QConsoleServicesSource> m_services;
    // The managers are null before build, after teardown and when the services were lacking. The
    // shell gets plain pointers to them, so this module decides how long they live.
    std::unique_ptr<QDvrGridLayoutManager> m_layouts;
    std::unique_ptr<QPtzManager> m_ptz;
    std::unique_ptr<QJoystickManager> m_joysticks;
    // Tied to the connection, unlike the managers around it, which last from build to teardown.
    std::unique_ptr<QPtzControlView> m_ptzControlView;
    std::unique_ptr<QAudioPlayer> m_audio;
};

} // namespace

// The class is local to this file, so modules are made through this function. Each call of the
// returned factory makes a new module that shares no state with an earlier one.
QKivModuleFactory qLiveKivModule()
{
    return [] { return std::make_unique<QLiveKivModule>(); };
}
