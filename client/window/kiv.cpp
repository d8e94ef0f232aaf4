/*
 * Brings the console's shell services up, joins them to the installed modules and routes the
 * application's events. The constructor reads the options, starts the services, lets the modules
 * build on them, and only then fills the registries from one shared table of bindings. While the
 * shell lives, a connection change creates or retires the toolbox and is passed to the modules,
 * and the event filter turns mouse events into signals and offers keys to the shortcut manager.
 * The destructor undoes the modules' two build points in reverse order before the services they
 * use shut down.
 */
#include "client/window/kiv.h"

#include "client/shell/actionshortcutinterface.h"
#include "client/shell/logview.h"
#include "client/shell/settingslocal.h"
#include "client/widgets/popuprunner.h"
#include "client/window/catalogue.h"
#include "client/window/toolboxview.h"
#include "core/app.h"
#include "core/ifdeviceinfo.h"
#include "core/ifdevicemanager.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QDomDocument>
#include <QDragMoveEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QSlider>
#include <QTextEdit>

// Q_INIT_RESOURCE must not stand in a namespace.
static void registerShellResources()
{
    // Resources linked from a static library may be missing at run time unless their initialisers
    // are named explicitly.
    Q_INIT_RESOURCE(kiv);
    Q_INIT_RESOURCE(themeicons);
    Q_INIT_RESOURCE(ownicons);
}

// The initialisers use the parameter app, not m_app: members are initialised in declaration order,
// and m_app is declared after the services. app must not be null, since its folder is read here.
QKiv::QKiv(QApplication *application, QApp *app, const QStringList &arguments)
    : m_application(application)
    , m_modules(QKivModules::makeInstalled())
    , m_log(this)
    , m_plugins(m_log, this)
    , m_style(application, app->applicationFolder() + QStringLiteral("/styles"))
    , m_language(application, app->applicationFolder() + QStringLiteral("/lang"))
    , m_settings(this)
    , m_connection(this, &m_settings)
    , m_windows(*this, this)
    , m_menu(*this)
    , m_icons(app->applicationFolder())
    , m_dealer(app->applicationFolder())
    , m_messages(*this, this)
    , m_input(this)
    , m_current(&m_connection, this)
    , m_app(app)
{
    // The compiled-in resources (icons, images) of the shell's libraries.
    registerShellResources();

    // The option table: "kiv.ini" beside the executable, then the command line.
    m_cmdLine.loadIniFile(m_app->applicationFolder());
    m_cmdLine.parseArguments(arguments);

    // Icons are looked up in the compiled-in resources before the folder.
    QDir::setSearchPaths(QStringLiteral("icons"),
        {QStringLiteral(":/icons"), m_app->applicationFolder() + QStringLiteral("/icons")});
    QDir::setSearchPaths(QStringLiteral("images"), {QStringLiteral(":/images")});

    // The path is handed on before m_icons.init and the log view receive settings below; it can
    // only be read once the options are parsed.
    m_settingsPath = m_cmdLine.option(QStringLiteral("settings_path")).toString();
    QSettingsLocal::setLocalSettingsPath(m_settingsPath);
    m_settings.setSettingsRoot(m_settingsPath);

    m_log.setSink(m_app->log());
    // Only the presence of the option counts, not its value; "server" below is treated the same
    // way.
    if (m_cmdLine.options().contains(QStringLiteral("guitrace")))
        m_log.setTrace(true);

    m_language.init();
    m_style.init(&m_cmdLine);

    m_dealer.setServerMode(m_cmdLine.options().contains(QStringLiteral("server")));

    m_admin.loadLoginInfo();

    m_windows.loadStartupWindows();
    m_views.init();
    m_views.root().setAttribute(QStringLiteral("text"), QStringLiteral("Categories"));
    m_actions.init();
    m_actions.root().setAttribute(QStringLiteral("text"), QStringLiteral("Categories"));
    m_icons.init(m_settings);

    m_connection.init({*m_app, m_guiThread, m_cmdLine, m_log, m_dealer});
    // Given as a callback, so each call works out the answer from the connection as it is then.
    m_admin.setRightCheck([this] { return holdsAdministratorRight(); });

    m_messages.init(&m_connection);
    // With m_messages as the context object, Qt drops this connection when the message centre is
    // destroyed, which happens before m_connection goes.
    connect(&m_connection, &QConnectionManager::connectionLost, &m_messages,
        [this](const QString &text) {
            m_messages.show(text, QStringLiteral("ConnectionAction"), false);
        });
    // The modules set their services here, among them the video display factory that
    // registerVideoLayers passes on further down.
    buildModules(QKivPoint::ServicesStarted);

    m_log.write(QStringLiteral("Settings path: \"%1\"").arg(m_settingsPath));

    // Has no parent widget, so the destructor deletes it explicitly.
    m_logView = new QLogView(*this, QString(), m_settings.localSettings(QStringLiteral("logview")),
        nullptr, QHash<QString, QVariant>(), nullptr);

    connect(&m_connection, qOverload<bool>(&QConnectionManager::connectionStateChanged), this,
        &QKiv::onConnectionStateChanged);

    if (m_application)
        m_application->installEventFilter(this);

    // The table starts with the window layer's bindings and every module then adds its own. It
    // must be complete before the first register call, because those calls only read it.
    QShellCatalogue::Bindings bindings = QShellCatalogue::shellBindings();
    for (const std::unique_ptr<IfKivModule> &module : m_modules)
        module->bind(*this, bindings);
    registerSchedulerActions(bindings);
    registerViews(bindings);
    registerActions(bindings);
    describeClientDevice();
    buildMainMenu();
    registerVideoLayers(bindings);
    buildModules(QKivPoint::Registered);
}

QKiv::~QKiv()
{
    // Goes first, because the steps below delete windows, and their events would otherwise still
    // run through eventFilter into services being taken down.
    if (m_application)
        m_application->removeEventFilter(this);
    teardownModules(QKivPoint::Registered);
    // The exchange clears the member before the delete, so toolboxView() answers null while the
    // window's destructor runs.
    delete std::exchange(m_toolboxView, nullptr);
    // A toolbox retired at a disconnect may still be waiting for its deletion; it has to go while
    // the services exist.
    QPopupRunner::deleteRetiredWidgets();
    delete std::exchange(m_logView, nullptr);
    teardownModules(QKivPoint::ServicesStarted);
    m_messages.shutdown();
    m_plugins.unloadPlugins();
    // Members declared after m_connection, m_guiThread among them, are destroyed before it, so it
    // is shut down here while they all still exist.
    m_connection.shutdown();
    m_icons.shutdown();
    m_app = nullptr;
    // The standard leaves the order in which a vector destroys its elements open; popping from the
    // back fixes it as last module first.
    while (!m_modules.empty())
        m_modules.pop_back();
}

void QKiv::setArchiveService(QKivArchive *archive, QObject *object, ArchiveInterface *face)
{
    m_archive = archive;
    m_archiveObject = object;
    m_archiveFace = face;
}

void QKiv::buildModules(QKivPoint point)
{
    for (const std::unique_ptr<IfKivModule> &module : m_modules)
        module->build(*this, point);
}

void QKiv::teardownModules(QKivPoint point)
{
    // Runs backwards so that a higher layer lets go before the lower layers it may build on.
    for (auto module = m_modules.rbegin(); module != m_modules.rend(); ++module)
        (*module)->teardown(*this, point);
}

// Turning a QApp into its interface needs the full class, which the header only declares forward.
IfApp *QKiv::app()
{
    return m_app;
}

IfApp *QKiv::core()
{
    return m_app;
}

IfTaskScheduler *QKiv::taskScheduler()
{
    return &m_guiThread;
}

QCoreTaskScheduler2 *QKiv::guiThread()
{
    return &m_guiThread;
}

CmdLineInterface *QKiv::cmdLine()
{
    return &m_cmdLine;
}

AppLogInterface *QKiv::appLog()
{
    return &m_log;
}

QAppLog *QKiv::log()
{
    return &m_log;
}

SettingsManagerInterface *QKiv::settingsManager()
{
    return &m_settings;
}

QSettingsManager *QKiv::settings()
{
    return &m_settings;
}

PluginManagerInterface *QKiv::pluginManager()
{
    return &m_plugins;
}

QPluginManager *QKiv::plugins()
{
    return &m_plugins;
}

ConnectionManagerInterface *QKiv::connectionManager()
{
    return &m_connection;
}

QConnectionManager *QKiv::connection()
{
    return &m_connection;
}

QObject *QKiv::connectionProperty() const
{
    // A const reader has to return a plain QObject pointer here, hence the cast; the member itself
    // is not const.
    return const_cast<QConnectionManager *>(&m_connection);
}

DealerDataInterface *QKiv::dealerData()
{
    return &m_dealer;
}

QDealerData *QKiv::dealers()
{
    return &m_dealer;
}

QObject *QKiv::dealersProperty() const
{
    return const_cast<QDealerData *>(&m_dealer);
}

QObject *QKiv::logProperty() const
{
    return const_cast<QAppLog *>(&m_log);
}

QObject *QKiv::pluginsProperty() const
{
    return const_cast<QPluginManager *>(&m_plugins);
}

void QKiv::exitApplication()
{
    // Set before the windows are asked to close, so that their close handlers already see
    // isExiting() as true.
    exiting = true;
    QApplication::closeAllWindows();
}

QString QKiv::programFolder() const
{
    return m_app ? m_app->applicationFolder() : QCoreApplication::applicationDirPath();
}

QWidget *QKiv::toolboxWindow() const
{
    return m_toolboxView;
}

// Empty handlers are skipped. The receiver is the context object, so its destruction ends the
// connections; a second call for the same receiver adds further ones, and its handlers then run
// twice per event.
void QKiv::connectPointer(QObject *receiver, const QConsolePointerHandlers &handlers)
{
    if (handlers.moved)
        connect(this, &QKiv::mouseMoved, receiver, handlers.moved);
    if (handlers.dragMoved)
        connect(this, &QKiv::mouseDragMoved, receiver, handlers.dragMoved);
    if (handlers.pressed)
        connect(this, &QKiv::mousePressed, receiver, handlers.pressed);
    if (handlers.released)
        connect(this, &QKiv::mouseReleased, receiver, handlers.released);
}

// Judges by what the server describes rather than by a stored role. On a connection through a
// server, a missing device manager, device or item gives false.
bool QKiv::holdsAdministratorRight()
{
    // Without a connection through a server the console works for nobody
    // but its own operator.
    if (m_connection.connectionState() != Connected || !m_connection.isTolmarc())
        return true;
    // The server describes its configuration pages only to a user who
    // administers it: every other user's copy of its description has them
    // cleared.
    IfDeviceManager *devices = m_app ? m_app->deviceManager() : nullptr;
    const QString server = QStringLiteral("tolmarc");
    if (!devices || !devices->deviceIds().contains(server))
        return false;
    QIfHolder<IfDeviceInfo> info;
    if (!devices->device(server, info.slot()) || !info)
        return false;
    QDomDocument document;
    QDomElement root = document.createElement(QStringLiteral("items"));
    document.appendChild(root);
    info->buildItems(QString(), root, true, 3, -1, true, QString());
    // Only direct children of the root count, and the first with a non-empty object attribute
    // settles it. Items that lack the attribute or have it empty leave the answer false.
    for (QDomElement item = root.firstChildElement(QStringLiteral("item")); !item.isNull();
         item = item.nextSiblingElement(QStringLiteral("item")))
        if (!item.attribute(QStringLiteral("object")).isEmpty())
            return true;
    return false;
}

void QKiv::onConnectionStateChanged(bool connected)
{
    // A user without the right leaves the mode that the connect screen left
    // on, once the server's description tells (it may come after the login).
    if (connected && m_app && m_app->deviceManager()
        && m_app->deviceManager()->deviceIds().contains(QStringLiteral("tolmarc")))
        m_admin.checkRight();
    // The toolbox is made before the modules hear of the connection and retired after they hear of
    // its end, so they can use it in both calls.
    if (connected) {
        const QString toolbox = QStringLiteral("Toolbox");
        const QConsoleServices *services = consoleServices(toolbox);
        // The new window is built before the old one is deleted, since the argument is evaluated
        // first. A repeated connected signal therefore replaces the toolbox, and without console
        // services the member becomes null.
        delete std::exchange(m_toolboxView,
            services ? new QToolboxView(*services, QString(), m_settings.localSettings(toolbox),
                m_settings.globalSettings(toolbox), QHash<QString, QVariant>(), nullptr)
                     : nullptr);
        for (const std::unique_ptr<IfKivModule> &module : m_modules)
            module->connectionChanged(*this, true);
    } else {
        for (auto module = m_modules.rbegin(); module != m_modules.rend(); ++module)
            (*module)->connectionChanged(*this, false);
        // Their menus and dialogs may be running below this call.
        QPopupRunner::retireWidget(std::exchange(m_toolboxView, nullptr));
    }
}

void QKiv::registerSchedulerActions(const QShellCatalogue::Bindings &bindings)
{
    QShellCatalogue::registerSchedulerActions(
        m_app ? m_app->schedulerItemFactory() : nullptr, this, bindings);
}

void QKiv::registerViews(const QShellCatalogue::Bindings &bindings)
{
    QShellCatalogue::registerViews(&m_views, this, emapEnabled(), bindings);
}

void QKiv::registerActions(const QShellCatalogue::Bindings &bindings)
{
    QShellCatalogue::registerActions(&m_actions, this, emapEnabled(), bindings);
}

bool QKiv::emapEnabled() const
{
    // Off unless the option is given. A text value follows QVariant::toBool: empty, "0" and
    // "false" mean off, other text such as "1" means on.
    return m_cmdLine.value(QStringLiteral("kiv.emap"), false).toBool();
}

void QKiv::describeClientDevice()
{
    IfDeviceManager *devices = m_app ? m_app->deviceManager() : nullptr;
    QIfHolder<IfDeviceInfo> device;
    // Without a core, device manager or "kiv" device there is nothing to describe, and the shell
    // starts all the same.
    if (!devices || !devices->device(QStringLiteral("kiv"), device.slot()) || !device)
        return;
    device->setIcon(QStringLiteral("kiv"));
    device->setName(tr("KIV Client"));
    device->addObject(QStringLiteral("ShortcutConfigView"), QString(), tr("Keyboard shortcuts"),
        QStringLiteral("keyboard"));
    device->addObject(QStringLiteral("GeneralConfigView"), QString(), tr("General settings"),
        QStringLiteral("config"));
    // Activated last, once the icon, name and objects are in place.
    device->setActive(true);
}

void QKiv::buildMainMenu()
{
    const auto separator = [this] {
        // Separators are QObject children of the shell, so they are deleted after its members,
        // m_menu included.
        auto *action = new QAction(this);
        action->setSeparator(true);
        m_menu.addAction(action);
    };
    for (const char *name : {"AspectRatioAction", "AutoShowPanelsAction", "showFullScreen"})
        m_menu.addAction(QString::fromLatin1(name));
    separator();
    for (const char *name : {"PtzControlViewAction", "ArchiveRunPlayer"})
        m_menu.addAction(QString::fromLatin1(name));
    separator();
    for (const char *name : {"logViewAction", "ToolboxViewAction"})
        m_menu.addAction(QString::fromLatin1(name));
}

void QKiv::registerVideoLayers(const QShellCatalogue::Bindings &bindings)
{
    // The factory is null when no module has set one, and is passed on as it is.
    QShellCatalogue::registerVideoLayers(m_videoFactory, bindings);
}

bool QKiv::isShortcutBlocked(QObject *receiver)
{
    // A key passes the application's filter once for the window object and again for the focus
    // widget; without this test one press would reach keyPressed twice.
    if (receiver->isWindowType())
        return true;
    // What a class inherits is asked once per class: keys are frequent.
    const QMetaObject *meta = receiver->metaObject();
    // Keyed by the class's meta object, so all plain line edits share one entry, while a subclass
    // with its own meta object gets another.
    auto known = m_textEntryClasses.constFind(meta);
    if (known == m_textEntryClasses.constEnd())
        known = m_textEntryClasses.insert(meta, isTextEntryClass(receiver));
    // The object name belongs to the single object, not its class, so this test stays outside the
    // cache.
    return known.value() || receiver->objectName().contains(QLatin1String("scriptCompleterPopup"));
}

bool QKiv::isTextEntryClass(QObject *receiver)
{
    // inherits() also matches derived classes: a QTextBrowser counts as a QTextEdit.
    return receiver->inherits("QLineEdit") || receiver->inherits("QTextEdit")
        || receiver->inherits("QPlainTextEdit") || receiver->inherits("QSlider");
}

// Mouse and drag events are only announced and always travel on to their target; only key events
// can be swallowed, when routeKey returns true.
bool QKiv::eventFilter(QObject *receiver, QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseMove:
    case QEvent::DragMove:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
        // An application-wide filter also sees objects that are no widgets; the cast below is
        // valid only after this test.
        if (receiver->isWidgetType()) {
            auto *widget = static_cast<QWidget *>(receiver);
            switch (event->type()) {
            case QEvent::MouseMove:
                emit mouseMoved(widget, static_cast<QMouseEvent *>(event));
                break;
            case QEvent::DragMove:
                emit mouseDragMoved(widget, static_cast<QDragMoveEvent *>(event));
                break;
            case QEvent::MouseButtonPress:
                emit mousePressed(widget, static_cast<QMouseEvent *>(event));
                break;
            // Can only be MouseButtonRelease, as the outer switch lets just four event types in.
            default:
                emit mouseReleased(widget, static_cast<QMouseEvent *>(event));
                break;
            }
        }
        return false;
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
        return routeKey(receiver, event);
    default:
        return false;
    }
}

ActionShortcutManagerInterface *QKiv::shortcutManager()
{
    QObject *object = m_plugins.object(QStringLiteral("ShortcutsKeyboard"));
    // Casts only when the object changes. The QPointer turns null when its object dies, so a new
    // object at the same address is cast again. The test for null is needed as well: if the old
    // object has died and none replaced it, both pointers are null and equal, and the old
    // interface pointer would otherwise be kept.
    if (object != m_shortcutObject.data() || !object) {
        m_shortcutObject = object;
        m_shortcutFace = qobject_cast<ActionShortcutManagerInterface *>(object);
    }
    return m_shortcutFace;
}

// Returns true when the key is used up, which keeps it from the receiver; blocked receivers and a
// missing shortcut manager let it through.
bool QKiv::routeKey(QObject *receiver, QEvent *event)
{
    if (isShortcutBlocked(receiver))
        return false;
    ActionShortcutManagerInterface *shortcuts = shortcutManager();
    if (!shortcuts)
        return false;
    auto *keyEvent = static_cast<QKeyEvent *>(event);
    // Key and modifiers share one number without overlapping: Ctrl+F is 0x46 | 0x04000000 =
    // 0x04000046.
    const int key = keyEvent->key() | int(keyEvent->modifiers());
    // Repeats of a held key do not trigger the shortcut again, but are still swallowed if the key
    // is in use, so the focus widget does not receive them.
    if (keyEvent->isAutoRepeat())
        return shortcuts->isKeyUsed(key);
    if (event->type() == QEvent::KeyPress)
        return shortcuts->keyPressed(key);
    return shortcuts->keyReleased(key);
}
