/*
 * Turns connection state changes into page swaps, and selection changes into a new window title. A
 * state change enters through onConnectionStateChanged, which has rebuildPage replace the page,
 * gives a connected page the stored panel setting and then recomputes the title. Page and global
 * settings group are tied together: the old group is handed to the old page, and a connected state
 * then brings a new pair. Tab and panel calls reach the page through mainView, so on the
 * connection screens they have no view to act on.
 */
#include "client/window/mainapplicationwindow.h"

#include "client/shell/connectionmanagerinterface.h"
#include "client/shell/consolerootinterface.h"
#include "client/shell/gridlayoutmanagerinterface.h"
#include "client/shell/inputcontext.h"
#include "client/shell/kivinterface.h"
#include "client/shell/settingsinterface.h"
#include "client/shell/settingsmanager.h"
#include "client/shell/viewmanager.h"
#include "client/shell/windowmanager.h"
#include "client/widgets/connectionmanager.h"
#include "client/widgets/popuprunner.h"
#include "client/window/mainviewheader.h"
#include "client/window/mainviewwidget.h"
#include "core/ifapp.h"
#include "core/ifdevicemanager.h"
#include "core/ifobjectmanager.h"
#include "media/ifchannels.h"

#include <QApplication>
#include <QRegion>
#include <QTabBar>

QMainApplicationWindow::QMainApplicationWindow(const QConsoleServices &services,
    const QString &windowName, const QWindowSettings &windowSettings,
    LocalSettingsInterface *localSettings, const QHash<QString, QVariant> &context, QWidget *parent)
    : QFrame(parent)
    , m_services(services)
    , m_windowName(windowName)
    , m_context(context)
    , m_windowSettings(windowSettings)
    , m_localSettings(localSettings)
{
    // Qt deletes child objects in the base class destructor, after this class's destructor body
    // has deleted the page, so the page can still use its local group while it goes.
    if (m_localSettings)
        m_localSettings->setParent(this);
    connect(&services.connection(),
        QOverload<ConnectionState>::of(&QConnectionManager::connectionStateChanged), this,
        &QMainApplicationWindow::onConnectionStateChanged);
    QCurrentItem *current = &services.current();
    connect(
        current, &QCurrentItem::deviceChanged, this, &QMainApplicationWindow::refreshWindowTitle);
    connect(current, &QCurrentItem::videoChannelChanged, this,
        &QMainApplicationWindow::refreshWindowTitle);
    connect(current, &QCurrentItem::audioChannelChanged, this,
        &QMainApplicationWindow::refreshWindowTitle);
    QWindowManager *windows = &services.windows();
    connect(windows, &QWindowManager::currentWindowChanged, this,
        &QMainApplicationWindow::activateCurrentWindow);
    // The lookup key is the context's window, not m_windowName; refreshWindowTitle reads the view
    // under the same key.
    if (QWindowState *state = windows->windowStateObject(m_context.window())) {
        connect(state, &QWindowState::currentViewChanged, this,
            &QMainApplicationWindow::refreshWindowTitle);
    }
    // The signal reports only later changes, so the first page is built by a direct call. The exit
    // flag is still false here, which lets a window start disconnected without ending the
    // application.
    onConnectionStateChanged();
}

void QMainApplicationWindow::setMargin(int margin)
{
    m_margin = margin;
    if (m_page)
        m_page->setGeometry(pageRect());
}

QMainApplicationWindow::~QMainApplicationWindow()
{
    WindowManagerInterface &windows = m_services.windows();
    // The name may by now belong to another window, whose registration must stay.
    if (windows.window(m_windowName) == this)
        windows.removeWindow(m_windowName);
    // The page goes before the global group it saves into.
    delete m_page;
}

QMainViewWidget *QMainApplicationWindow::mainView() const
{
    // The cast gives null without a page and also for a connection screen, so callers have to test
    // the result.
    return qobject_cast<QMainViewWidget *>(m_page);
}

QRect QMainApplicationWindow::pageRect() const
{
    // With a margin of 10, contents of 800x600 at 0,0 give a page of 780x580 at 10,10.
    return contentsRect().adjusted(m_margin, m_margin, -m_margin, -m_margin);
}

QRegion QMainApplicationWindow::borderRegion() const
{
    return QRegion(frameRect()).subtracted(QRegion(pageRect()));
}

void QMainApplicationWindow::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    if (m_page)
        m_page->setGeometry(pageRect());
}

void QMainApplicationWindow::rebuildPage()
{
    // The member is cleared first, so code that runs while the old page is retired finds no page
    // instead of the one that is leaving.
    QWidget *previous = m_page;
    m_page = nullptr;
    // The old page writes its keys on its way out, while its group exists:
    // the group goes with it. A menu or dialog of the page may be running
    // its loop below this call, so the page goes once that has ended.
    if (previous) {
        if (m_globalSettings)
            m_globalSettings->setParent(previous);
        QPopupRunner::retireWidget(previous);
    } else {
        // No page is left to save into the group, so it can go at once; on the first call the
        // pointer is null and the delete does nothing.
        delete m_globalSettings;
    }
    m_globalSettings = nullptr;

    ConnectionManagerInterface *connection = &m_services.connection();
    ViewManagerInterface *views = &m_services.viewManager();
    QWidget *page = nullptr;
    const QHash<QString, QVariant> values = m_context.toHash();
    if (connection->isConnected()) {
        // Group names take no dots: "window.n0" keeps its keys in "window_n0".
        m_globalSettings = m_services.settings().globalSettings(
            QString(m_windowName).replace(QLatin1Char('.'), '_'));
        if (m_globalSettings)
            m_globalSettings->setParent(this);
        // One type name selects the view and its subgroup in both the local and the global
        // settings.
        const QString type = QStringLiteral("MainView");
        page = views->createView(this, type,
            m_localSettings ? m_localSettings->group(type) : nullptr,
            m_globalSettings ? m_globalSettings->group(type) : nullptr, values);
    } else {
        QString type;
        switch (connection->connectionState()) {
        case Disconnected:
            type = QStringLiteral("ConnectionView");
            break;
        case Connecting:
            type = QStringLiteral("ConnectionBeginView");
            break;
        case Disconnecting:
            type = QStringLiteral("ConnectionEndView");
            break;
        // Any other state leaves the type empty, so no view is created and m_page stays null.
        default:
            break;
        }
        if (!type.isEmpty()) {
            page = views->createView(this, type,
                m_localSettings ? m_localSettings->group(type) : nullptr, nullptr, values);
        }
    }
    if (page) {
        m_page = page;
        // A child added to a visible parent stays hidden until it is shown, so setting the
        // geometry first makes the page appear at its final size.
        page->setGeometry(pageRect());
        page->show();
        page->update();
    }
}

void QMainApplicationWindow::onConnectionStateChanged()
{
    ConnectionManagerInterface *connection = &m_services.connection();
    const ConnectionState state = connection->connectionState();
    // With the flag set, Disconnected ends the application instead of showing a page. Reaching
    // Connected clears it, so a later disconnect only swaps the page.
    if (m_exitOnDisconnect) {
        if (state == Disconnected) {
            m_services.root().exitApplication();
            // Hidden now, deleted once no menu, dialog or drag runs above.
            hide();
            QPopupRunner::whenNoLoopRuns(this, [this] { deleteLater(); });
            return;
        }
        if (state == Connected)
            m_exitOnDisconnect = false;
    }
    rebuildPage();
    // The panel setting lives in the window and outlasts its pages, so each new main view has to
    // be given it again.
    if (connection->isConnected())
        setAutoShowPanels(m_autoShowPanels);
    refreshWindowTitle();
}

void QMainApplicationWindow::refreshWindowTitle()
{
    QWindowManager *windows = &m_services.windows();
    const bool several = windows->enabledStartupWindowCount() > 1;
    ConnectionManagerInterface *connection = &m_services.connection();
    QString title;
    // Empty parts are skipped together with their separator: "Door", an empty layout and "Cam 1"
    // give "Door - Cam 1".
    auto append = [&title](const QString &part) {
        if (part.isEmpty())
            return;
        if (!title.isEmpty())
            title += QStringLiteral(" - ");
        title += part;
    };
    if (!connection->isConnected()) {
        // Without a connection, only one of several windows needs a name to be told apart; a sole
        // window gets an empty title.
        if (several)
            title = m_windowSettings.title;
        setWindowTitle(title);
        return;
    }
    if (several)
        title = QStringLiteral(" ") + m_windowSettings.title;
    IfApp *app = &m_services.app();
    CurrentItemInterface *current = &m_services.current();
    // Only a device the manager has (asking for one by id would add it).
    if (IfDeviceManager *devices = app->deviceManager())
        append(devices->deviceName(current->device()));
    const QString view = windows->windowStateObject(m_context.window())->view();
    GridLayoutManagerInterface *layouts = m_services.shell().gridLayoutManager();
    // The layout text is also kept by itself for layoutTitle(), and is emptied when there is no
    // view or no layout manager.
    m_layoutTitle = layouts && !view.isEmpty() ? layouts->text(view) : QString();
    append(m_layoutTitle);
    if (IfObjectManager *objects = app->objectManager()) {
        const QString video = current->videoChannel();
        QIfHolder<IfVideoChannel> videoChannel;
        // The order matters: an empty id is never looked up, and the name is read only when the
        // query succeeded and filled the holder.
        if (!video.isEmpty()
            && objects->queryObject(video, IfVideoChannel::kId, videoChannel.voidSlot())
            && videoChannel)
            append(videoChannel->name());
        const QString audio = current->audioChannel();
        QIfHolder<IfAudioChannel> audioChannel;
        if (!audio.isEmpty()
            && objects->queryObject(audio, IfAudioChannel::kId, audioChannel.voidSlot())
            && audioChannel)
            append(audioChannel->name());
    }
    setWindowTitle(title);
}

void QMainApplicationWindow::activateCurrentWindow(const QString &windowName)
{
    // A window not shown yet (the first operator window becomes the current
    // one while it is built) is not activated: X keeps such a request until
    // the window maps, and it would then take the focus from the window that
    // the start-up puts in front.
    if (isVisible() && !isActiveWindow() && windowName == m_windowName)
        activateWindow();
    // The border is repainted whatever name was passed, so the window that stops being current is
    // redrawn as well as the new one.
    update(borderRegion());
}

QStringList QMainApplicationWindow::tabList()
{
    QMainViewWidget *view = mainView();
    return view ? view->tabTypes() : QStringList();
}

void QMainApplicationWindow::setCurrTab(int tab)
{
    // QTabBar ignores an index outside its range, so the value is passed on unchecked.
    if (QMainViewWidget *view = mainView())
        view->header()->tabBar()->setCurrentIndex(tab);
}

int QMainApplicationWindow::currTab()
{
    QMainViewWidget *view = mainView();
    // Without a main view the result is -1, the value QTabBar itself gives when no tab is current.
    return view ? view->header()->tabBar()->currentIndex() : -1;
}

void QMainApplicationWindow::setAutoShowPanels(bool enable)
{
    // Stored even when no main view exists, so the choice takes effect once one is built.
    m_autoShowPanels = enable;
    if (QMainViewWidget *view = mainView())
        view->setAutoShowPanels(enable);
}

QString QMainApplicationWindow::icon()
{
    return QStringLiteral("monitor");
}

QString QMainApplicationWindow::title()
{
    if (!m_windowSettings.title.isEmpty())
        return m_windowSettings.title;
    // A window without a title of its own is named for the operator by its
    // number (from its context, else from its name "window.n<number>"), not
    // by its object name.
    int number = m_context.windowNumber();
    if (number < 0) {
        bool ok = false;
        const QString prefix = QStringLiteral("window.n");
        // "window.n2" gives 2. For "window.nx" the conversion fails, and without the prefix ok
        // stays false; both return the plain window name.
        number = m_windowName.startsWith(prefix) ? m_windowName.mid(prefix.size()).toInt(&ok) : -1;
        if (!ok || number < 0)
            return m_windowName;
    }
    // Numbers count from zero but are shown from one, so "window.n2" reads "Window 3".
    return tr("Window %1").arg(number + 1);
}

bool QMainApplicationWindow::isLocked()
{
    return m_windowSettings.locked;
}

bool QMainApplicationWindow::isFullScreenMode()
{
    return isFullScreen();
}

void QMainApplicationWindow::enterFullScreen()
{
    showFullScreen();
}

void QMainApplicationWindow::leaveFullScreen()
{
    // This clears the maximized and minimized states too, not just full screen.
    showNormal();
}

bool QMainApplicationWindow::isShown()
{
    return isVisible();
}

void QMainApplicationWindow::hideWindow()
{
    hide();
}

void QMainApplicationWindow::showWindow()
{
    show();
}
