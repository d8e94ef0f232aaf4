/*
 * Describes the console's views, actions, scheduler actions and video layers as constant tables,
 * and joins them by name with bindings, which are functions that build the factories.
 * shellBindings() supplies the bindings for the window layer's own classes. The register functions
 * walk a table in order, look up the binding for each row, build the factory and hand it to the
 * manager. A row without a binding is skipped without a message, and a binding whose name has no
 * row is not registered, so the two names must match exactly.
 */
#include "client/window/catalogue.h"

#include "client/shell/actionmanager.h"
#include "client/shell/consolerootinterface.h"
#include "client/shell/logview.h"
#include "client/shell/shellfactories.h"
#include "client/shell/videodisplayinterface.h"
#include "client/shell/viewmanager.h"
#include "client/window/adminloginaction.h"
#include "client/window/autoshowpanelsaction.h"
#include "client/window/browserviewwidget.h"
#include "client/window/cmdclientconfigview.h"
#include "client/window/configurationsimpleview.h"
#include "client/window/configurationview.h"
#include "client/window/connectionaction.h"
#include "client/window/connectionbeginview.h"
#include "client/window/connectionendview.h"
#include "client/window/connectionview.h"
#include "client/window/generalconfigurationview.h"
#include "client/window/kiv.h"
#include "client/window/kivexitappaction.h"
#include "client/window/mainarchview.h"
#include "client/window/mainliveview.h"
#include "client/window/mainviewwidget.h"
#include "client/window/serversview.h"
#include "client/window/showfullscreenaction.h"
#include "client/window/toolareaview.h"
#include "client/window/toolboxview.h"
#include "client/window/toolboxviewaction.h"
#include "client/window/windowcurraction.h"
#include "client/window/windowshowaction.h"
#include "scheduler/ifscheduleritemfactory.h"

#include <QCoreApplication>

namespace {

// Looks up the translation in the context "QShellCatalogue". The QT_TRANSLATE_NOOP entries in the
// tables must use the same context, or their texts would be marked for translators but not found
// here.
QString tr(const char *text)
{
    return QCoreApplication::translate("QShellCatalogue", text);
}

// Keeps an empty table text as a null string without asking the translator. The value is
// dereferenced, so a row must have "" and not a null pointer where it has no text.
QString text(const char *value)
{
    return *value ? tr(value) : QString();
}

// The log view action opens the shell's log window; it takes no name.
class QLogViewActionFactory : public ActionFactoryInterface
{
public:
    QLogViewActionFactory(KivInterface *shell, int flags)
        : m_flags(flags)
        , m_services(shell)
    { }
    bool hasFlags(int flags) override { return qHasAllFlags(m_flags, flags); }
    QAction *create(QObject *parent, const QString &, const QHash<QString, QVariant> &) override
    {
        // The services are requested under the fixed name "LogView", whatever name the caller
        // passed. If there are none, no action is made and the caller gets null. The parent owns
        // the action that is created.
        const QConsoleServices *services = m_services.services(QStringLiteral("LogView"));
        return services ? new QLogViewAction(services->root().logView(), parent) : nullptr;
    }
    bool hasItems() override { return false; }
    void appendItems(QDomElement) override { }

private:
    const int m_flags;
    QConsoleServicesSource m_services;
};

// Actions built with the console services and their parent alone.
template <class Action> class QServicesActionFactory : public ActionFactoryInterface
{
public:
    QServicesActionFactory(KivInterface *shell, int flags)
        : m_flags(flags)
        , m_services(shell)
    { }
    bool hasFlags(int flags) override { return qHasAllFlags(m_flags, flags); }
    // The name serves to pick the console services and is not passed on to the action, and neither
    // is the context. Action therefore needs a constructor taking the services and a parent. As
    // with the log action, missing services give a null result that the caller has to expect.
    QAction *create(QObject *parent, const QString &name, const QHash<QString, QVariant> &) override
    {
        const QConsoleServices *services = m_services.services(name);
        return services ? new Action(*services, parent) : nullptr;
    }
    bool hasItems() override { return false; }
    void appendItems(QDomElement) override { }

private:
    const int m_flags;
    QConsoleServicesSource m_services;
};

} // namespace

namespace QShellCatalogue {

// The table is built on the first call and lives until the program ends, so the returned reference
// stays valid. A row gives the name, category, text, icon name, factory flags and whether it needs
// the e-map option. The texts are only marked here and are translated when registerViews() runs,
// so a translator has to be installed before registration, not before the first use of the table.
// Registration follows the order of the rows.
const QVector<QCatalogueRow> &viewRows()
{
    static const QVector<QCatalogueRow> rows {
        {"LiveView", "Main", QT_TRANSLATE_NOOP("QShellCatalogue", "Live View"), "live", 4, false},
        {"ArchView", "Main", QT_TRANSLATE_NOOP("QShellCatalogue", "Archive browser"), "browse", 36,
            false},
        {"ConfigView", "Main", QT_TRANSLATE_NOOP("QShellCatalogue", "Configuration"), "config", 4,
            false},
        {"ConfigViewSimple", "", "", "", 0, false},
        {"WebView", "Other", QT_TRANSLATE_NOOP("QShellCatalogue", "Web browser"), "web", 7, false},
        {"ToolAreaView", "Other", QT_TRANSLATE_NOOP("QShellCatalogue", "Toolbar"), "toolbar", 11,
            false},
        {"emap", "Other", QT_TRANSLATE_NOOP("QShellCatalogue", "E-map"), "emap", 8, true},
        {"EmapManagerView", "Other", QT_TRANSLATE_NOOP("QShellCatalogue", "E-maps"), "emap", 9,
            true},
        {"LogView", "Other", QT_TRANSLATE_NOOP("QShellCatalogue", "Logs"), "log", 7, false},
        {"GridLayoutManager", "Other", QT_TRANSLATE_NOOP("QShellCatalogue", "Layouts"), "layout", 9,
            false},
        {"ToolboxView", "Other", QT_TRANSLATE_NOOP("QShellCatalogue", "UI toolbox"), "toolbox", 9,
            false},
        {"ServersView", "Other", QT_TRANSLATE_NOOP("QShellCatalogue", "Servers"), "pelk", 9, false},
        {"LayoutsToolBar", "Other", "", "toolbox", 0, false},
        {"ArchPlayerView", "Other", QT_TRANSLATE_NOOP("QShellCatalogue", "Archive cursor"),
            "archive", 35, false},
        {"video", "", "", "", 51, false},
        {"ConnectionBeginView", "", "", "", 0, false},
        {"ConnectionEndView", "", "", "", 0, false},
        {"ConnectionView", "", "", "", 0, false},
        {"MainView", "", "", "", 56, false},
        {"WindowMainView", "", "", "", 60, false},
        {"GeneralConfigView", "", "", "", 0, false},
        // Registered without category: its text and icon are not kept.
        {"ShortcutConfigView", "", QT_TRANSLATE_NOOP("QShellCatalogue", "Shortcuts"), "view", 0,
            false},
        {"CmdClientConfigView", "", "", "", 0, false},
        {"SchedulerConfigView", "", "", "", 0, false},
        {"SchedulerOutputEventConfig", "", "", "", 0, false},
        {"SchedulerOutputActionConfig", "", "", "", 0, false},
        {"VideoMotionConfig", "", "", "", 0, false},
        {"VideoNoSignalConfig", "", "", "", 0, false},
        {"SchedulerInputEventConfig", "", "", "", 0, false},
        {"SchedulerNoDeviceConfig", "", "", "", 0, false},
        {"SchedulerDatesEventConfig", "", "", "", 0, false},
        {"TimeTableEventConfig", "", "", "", 0, false},
        {"SchedulerPtzPresetActionConfig", "", "", "", 0, false},
        {"SchedulerPtzPresetsActionConfig", "", "", "", 0, false},
        {"SchedulerStartProgramActionConfig", "", "", "", 0, false},
        {"SchedulerLayoutActionConfig", "", "", "", 0, false},
        {"SchedulerMessageActionConfig", "", "", "", 0, false},
        {"SchedulerAudioActionConfig", "", "", "", 0, false},
        {"SchedulerPlaySoundActionConfig", "", "", "", 0, false},
    };
    return rows;
}

// Has the same columns as viewRows(), but is matched against the action bindings. A name may
// therefore stand in both tables, as "emap" and "video" do, without the two getting mixed up: each
// lookup goes to its own map. The same name twice within this table would build two factories and
// offer both for registration.
const QVector<QCatalogueRow> &actionRows()
{
    static const QVector<QCatalogueRow> rows {
        {"AdminLoginAction", "Server", QT_TRANSLATE_NOOP("QShellCatalogue", "Administrator log in"),
            "locked", 3, false},
        {"ConnectionAction", "Server", QT_TRANSLATE_NOOP("QShellCatalogue", "Disconnect"),
            "disconnect", 3, false},
        {"QuickAccessAction", "QuickAccess", "", "", 1, false},
        {"InputDeviceContextChangeAction", "Input", "", "keyboard", 3, false},
        {"KivExitApp", "Server", QT_TRANSLATE_NOOP("QShellCatalogue", "Exit"), "close", 1, false},
        {"current", "Windows", "", "monitor", 3, false},
        {"window", "Windows", "", "monitor", 3, false},
        {"showFullScreen", "Windows", QT_TRANSLATE_NOOP("QShellCatalogue", "Show full screen"),
            "monitor", 1, false},
        {"layout", "", "", "", 1, false},
        {"layoutGroup", "Layouts", "", "", 1, false},
        {"ShowGrid", "SpecialLayouts", "", "layout", 3, false},
        {"NextLayout", "SpecialLayouts", QT_TRANSLATE_NOOP("QShellCatalogue", "Next layout"),
            "forward", 3, false},
        {"PrevLayout", "SpecialLayouts", QT_TRANSLATE_NOOP("QShellCatalogue", "Previous layout"),
            "back", 3, false},
        {"audioGroup", "Audio", "", "", 3, false},
        {"logViewAction", "Server", QT_TRANSLATE_NOOP("QShellCatalogue", "Logs"), "log", 3, false},
        {"ToolboxViewAction", "Server", QT_TRANSLATE_NOOP("QShellCatalogue", "UI Toolbox"),
            "toolbox", 1, false},
        {"emap", "", "", "", 1, true},
        {"PtzControlViewAction", "Server", QT_TRANSLATE_NOOP("QShellCatalogue", "PTZ Control"),
            "ptz", 3, false},
        {"PtzMove", "Ptz", "", "ptz", 3, false},
        {"PtzZoom", "Ptz", "", "ptz", 3, false},
        {"PtzFocus", "Ptz", "", "ptz", 3, false},
        {"PtzIris", "Ptz", "", "ptz", 3, false},
        {"JoyPtzMove", "Ptz", QT_TRANSLATE_NOOP("QShellCatalogue", "PTZ move"), "ptz", 4, false},
        {"JoyPtzZoom", "Ptz", QT_TRANSLATE_NOOP("QShellCatalogue", "Change zoom"), "zoom_in", 8,
            false},
        {"JoyPtzFocus", "Ptz", QT_TRANSLATE_NOOP("QShellCatalogue", "Change focus"), "focus_far", 8,
            false},
        {"JoyPtzIris", "Ptz", QT_TRANSLATE_NOOP("QShellCatalogue", "Change iris"), "iris_close", 8,
            false},
        {"PtzPreset", "PtzPresets", "", "ptz", 3, false},
        {"PtzSpeed", "Ptz", "", "ptz", 3, false},
        {"AutoShowPanelsAction", "Windows",
            QT_TRANSLATE_NOOP("QShellCatalogue", "Auto hide side panels"), "dock", 1, false},
        {"ArchiveAction", "Archive", "", "archive", 3, false},
        {"ArchiveRunPlayer", "Archive", QT_TRANSLATE_NOOP("QShellCatalogue", "Browse path ..."),
            "archive", 3, false},
        {"output", "IO", QT_TRANSLATE_NOOP("QShellCatalogue", "Outputs"), "", 1, false},
        {"input", "IO", QT_TRANSLATE_NOOP("QShellCatalogue", "Inputs"), "", 1, false},
        {"audio", "", "", "", 0, false},
        {"video", "", "", "", 0, false},
        {"AspectRatioAction", "", "", "", 0, false},
        {"VirtualKey", "VirtualKeyboard", "", "keyboard", 16, false},
    };
    return rows;
}

// The last column names the configuration view of the action, and each of these names is also a
// row of viewRows(). When a view is renamed there, this column has to follow. The binding receives
// the whole row, so a factory can take its text, icon and configuration view from here.
const QVector<QSchedulerActionRow> &schedulerActionRows()
{
    static const QVector<QSchedulerActionRow> rows {
        {"SchedulerLayoutAction", QT_TRANSLATE_NOOP("QShellCatalogue", "Show layout"), "layout",
            "SchedulerLayoutActionConfig"},
        {"SchedulerMessageAction", QT_TRANSLATE_NOOP("QShellCatalogue", "Show message"), "message",
            "SchedulerMessageActionConfig"},
        {"SchedulerAudioAction", QT_TRANSLATE_NOOP("QShellCatalogue", "Set audio channel"), "audio",
            "SchedulerAudioActionConfig"},
        {"SchedulerPlaySoundAction", QT_TRANSLATE_NOOP("QShellCatalogue", "Play sound"), "audio",
            "SchedulerPlaySoundActionConfig"},
    };
    return rows;
}

// Pairs an order number with a layer class name. The name finds the binding, and the number goes
// to the display together with the factory. The numbers have gaps, so a new layer can be placed
// between two others, for example at 70 between the grid editor at 60 and the context info at 90,
// without changing the rest.
const QVector<QVideoLayerRow> &videoLayerRows()
{
    static const QVector<QVideoLayerRow> rows {
        {10, "QVideoLayerBackground"},
        {20, "QVideoLayerCamera"},
        {25, "QVideoLayerChannelEditor"},
        {30, "QVideoLayerText"},
        {40, "QVideoLayerPtz"},
        {50, "QVideoLayerZoom"},
        {60, "QVideoLayerGridEditor"},
        {90, "QVideoLayerContextInfo"},
        {100, "QVideoLayerActions"},
    };
    return rows;
}

// Fills the maps with functions and builds no factory yet; that happens when a register function
// calls the binding with the shell and the flags of the row. The result is returned by value, so a
// caller can add bindings of its own before registering. The scheduler actions, the video layers
// and the renderer are not filled in here. A new view or action needs both an entry here and a row
// in the matching table, under the same name.
Bindings shellBindings()
{
    Bindings b;
    b.views.insert(QStringLiteral("LogView"),
        [](KivInterface *shell, int flags) { return new QViewFactory<QLogView>(shell, flags); });
    b.views.insert(QStringLiteral("ConfigView"), [](KivInterface *shell, int flags) {
        return new QViewFactory<QConfigurationView>(shell, flags);
    });
    b.views.insert(QStringLiteral("ConfigViewSimple"), [](KivInterface *shell, int flags) {
        return new QViewFactory<QConfigurationSimpleView>(shell, flags);
    });
    b.views.insert(QStringLiteral("ConnectionView"), [](KivInterface *shell, int flags) {
        return new QViewFactory<QConnectionView>(shell, flags);
    });
    b.views.insert(QStringLiteral("ConnectionBeginView"), [](KivInterface *shell, int flags) {
        return new QViewFactory<QConnectionBeginView>(shell, flags);
    });
    b.views.insert(QStringLiteral("ConnectionEndView"), [](KivInterface *shell, int flags) {
        return new QViewFactory<QConnectionEndView>(shell, flags);
    });
    // QActionFactory builds actions whose constructor takes the services, a name, a context and a
    // parent, as QAutoShowPanelsAction does.
    b.actions.insert(QStringLiteral("ConnectionAction"), [](KivInterface *shell, int flags) {
        return new QActionFactory<QConnectionAction>(shell, flags);
    });
    b.views.insert(QStringLiteral("MainView"), [](KivInterface *shell, int flags) {
        return new QViewFactory<QMainViewWidget>(shell, flags);
    });
    b.views.insert(QStringLiteral("LiveView"), [](KivInterface *shell, int flags) {
        return new QViewFactory<QMainLiveView>(shell, flags);
    });
    b.views.insert(QStringLiteral("ArchView"), [](KivInterface *shell, int flags) {
        return new QViewFactory<QMainArchView>(shell, flags);
    });
    b.views.insert(QStringLiteral("ToolAreaView"), [](KivInterface *shell, int flags) {
        return new QViewFactory<QToolAreaView>(shell, flags);
    });
    // "current" and "window" come with factory templates of their own in place of QActionFactory.
    b.actions.insert(QStringLiteral("current"), [](KivInterface *shell, int flags) {
        return new QWindowCurrActionFactory<QWindowCurrAction>(shell, flags);
    });
    b.actions.insert(QStringLiteral("window"), [](KivInterface *shell, int flags) {
        return new QWindowShowActionFactory<QWindowShowAction>(shell, flags);
    });
    b.views.insert(QStringLiteral("GeneralConfigView"), [](KivInterface *shell, int flags) {
        return new QViewFactory<QKivGeneralConfigurationView>(shell, flags);
    });
    b.views.insert(QStringLiteral("CmdClientConfigView"), [](KivInterface *shell, int flags) {
        return new QViewFactory<QCmdClientConfigView>(shell, flags);
    });
    b.actions.insert(QStringLiteral("logViewAction"),
        [](KivInterface *shell, int flags) { return new QLogViewActionFactory(shell, flags); });
    b.actions.insert(QStringLiteral("AdminLoginAction"), [](KivInterface *shell, int flags) {
        return new QActionFactory<QAdminLoginAction>(shell, flags);
    });
    b.actions.insert(QStringLiteral("KivExitApp"), [](KivInterface *shell, int flags) {
        return new QActionFactory<QKivExitAppAction>(shell, flags);
    });
    b.actions.insert(QStringLiteral("showFullScreen"), [](KivInterface *shell, int flags) {
        return new QActionFactory<QShowFullScreenAction>(shell, flags);
    });
    b.actions.insert(QStringLiteral("AutoShowPanelsAction"), [](KivInterface *shell, int flags) {
        return new QActionFactory<QAutoShowPanelsAction>(shell, flags);
    });
    b.actions.insert(
        QStringLiteral("InputDeviceContextChangeAction"), [](KivInterface *shell, int flags) {
            return new QInputDeviceContextChangeActionFactory(shell, flags);
        });
    // The web browser, the toolbox and the servers view.
    b.views.insert(QStringLiteral("WebView"), [](KivInterface *shell, int flags) {
        return new QViewFactory<QBrowserViewWidget>(shell, flags);
    });
    b.views.insert(QStringLiteral("ToolboxView"), [](KivInterface *shell, int flags) {
        return new QViewFactory<QToolboxView>(shell, flags);
    });
    b.views.insert(QStringLiteral("ServersView"), [](KivInterface *shell, int flags) {
        return new QViewFactory<QServersView>(shell, flags);
    });
    // This action takes just the services and a parent, so it goes through the local factory
    // template.
    b.actions.insert(QStringLiteral("ToolboxViewAction"), [](KivInterface *shell, int flags) {
        return new QServicesActionFactory<QToolboxViewAction>(shell, flags);
    });
    return b;
}

// The category is added before the actions that are registered under it. "gui" is the fixed key
// and the translated "GUI" is the name to display. A null factory means that nothing is
// registered.
void registerSchedulerActions(IfSchedulerItemFactory *factory, QKiv *shell, const Bindings &b)
{
    if (!factory)
        return;
    const QString category = QStringLiteral("gui");
    factory->addCategory(category, tr("GUI"));
    for (const QSchedulerActionRow &row : schedulerActionRows()) {
        const auto bind = b.schedulerActions.constFind(QLatin1String(row.name));
        if (bind == b.schedulerActions.constEnd())
            continue;
        IfSchedulerActionFactory *made = (*bind)(shell, row);
        // An accepted factory stays with the scheduler. A refused one is still ours and is
        // released through deleteThis(), the interface's own way, not with delete. A binding may
        // also return null, which is passed over.
        if (made && !factory->registerActionFactory(category, QLatin1String(row.name), made))
            made->deleteThis();
    }
}

// For the row "LiveView" the binding is called with flags 4, and the factory is registered in
// category "Main" with the translated text "Live View" and the icon "live". A row such as
// "ConfigViewSimple" goes the same way with an empty category, text and icon.
void registerViews(ViewManagerInterface *views, KivInterface *shell, bool emap, const Bindings &b)
{
    if (!views)
        return;
    for (const QCatalogueRow &row : viewRows()) {
        const auto bind = b.views.constFind(QLatin1String(row.name));
        // Both conditions must hold before anything is built: an e-map row needs the option even
        // if it has a binding, and with the option on it still needs the binding.
        if ((row.emapOnly && !emap) || bind == b.views.constEnd())
            continue;
        ViewFactoryInterface *made = (*bind)(shell, row.flags);
        // Ownership passes to the manager when registration succeeds; a refused factory is deleted
        // here, or it would leak.
        if (made
            && !views->registerView(QLatin1String(row.name), QLatin1String(row.category),
                text(row.text), QLatin1String(row.icon), made))
            delete made;
    }
}

// Works like registerViews() on the action table, with the same skipping and the same ownership.
// For "KivExitApp" the factory gets flags 1 and is registered in category "Server" with the icon
// "close".
void registerActions(
    ActionManagerInterface *actions, KivInterface *shell, bool emap, const Bindings &b)
{
    if (!actions)
        return;
    for (const QCatalogueRow &row : actionRows()) {
        const auto bind = b.actions.constFind(QLatin1String(row.name));
        if ((row.emapOnly && !emap) || bind == b.actions.constEnd())
            continue;
        ActionFactoryInterface *made = (*bind)(shell, row.flags);
        if (made
            && !actions->registerAction(QLatin1String(row.name), QLatin1String(row.category),
                text(row.text), QLatin1String(row.icon), made))
            delete made;
    }
}

// Here the bindings take no shell and no flags, since a layer factory needs neither from the
// table. For the row with order 20, the binding stored under "QVideoLayerCamera" is called and its
// factory is added at 20.
void registerVideoLayers(VideoDisplayFactoryInterface *display, const Bindings &b)
{
    if (!display)
        return;
    // The renderer binding is a single optional function; when it is empty, the display keeps the
    // renderer factory it has. It is set before any layer is added.
    if (b.renderer)
        display->setRendererFactory(b.renderer());
    for (const QVideoLayerRow &row : videoLayerRows()) {
        const auto bind = b.layers.constFind(QLatin1String(row.layerClass));
        if (bind != b.layers.constEnd())
            display->addLayerFactory(row.order, (*bind)());
    }
}

} // namespace QShellCatalogue
