/*
 * Turns a view id into layout settings, and the settings into a running display with widgets laid
 * over it. An id enters through setGridLayoutSettings, which either shows it directly or steps
 * through a group's sequence on a timer; both ways end in showSettings, which swaps the settings
 * and rebuilds the display. The display then reports its grid: updateGrid rebuilds one proxy slot
 * per area, while a mere resize only moves the existing proxies. The area rectangles taken from
 * the display are shared by proxy placement, hit testing and drops. User actions change the window
 * state or the settings and do not touch the display directly.
 */
#include "client/live/gridlayoutview.h"

#include "client/live/gridlayoutmanager.h"
#include "client/live/gridlayoutsettings.h"
#include "client/shell/adminmanager.h"
#include "client/shell/iconmanager.h"
#include "client/shell/kivinterface.h"
#include "client/shell/prompt.h"
#include "client/shell/settingsinterface.h"
#include "client/shell/videodisplayinterface.h"
#include "client/shell/viewmanager.h"
#include "client/shell/windowmanager.h"
#include "client/widgets/popuprunner.h"
#include "client/window/emptyhint.h"
#include "client/window/itemcontextmenu.h"
#include "core/ifapp.h"
#include "core/ifdeviceinfo.h"
#include "core/ifdevicemanager.h"
#include "core/notify.h"

#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>

namespace {

// The drag and drop handlers accept this format alone; the text it carries is the view or layout
// id itself.
const QString kPlain = QStringLiteral("text/plain");

// How long changes of the device descriptions are gathered before the hint
// of an empty view is worked out again: short enough to pass unnoticed.
constexpr int kDevicesChangedDelayMs = 50;

// Both prefixes are needed: the dot in "layout." keeps it from matching "layoutGroup.3".
bool isLayoutText(const QString &text)
{
    return text.startsWith(QLatin1String("layout."))
        || text.startsWith(QLatin1String("layoutGroup."));
}

// The names of the recorders when the user may see recorders but none of
// their cameras (live or, in archive mode, recorded): the server hands such a
// user each description with its cameras' bits cleared. Empty when a camera
// is there or no recorder with cameras is described; devices without
// cameras (the server's own, a recorder that has none) do not count.
QStringList recordersWithoutCameraRights(IfDeviceManager *devices, bool archive)
{
    // Gathers names until some device shows a camera bit that is set; that one camera makes the
    // whole answer empty, whatever was gathered before.
    QStringList names;
    if (!devices)
        return names;
    const QString video = QStringLiteral("video");
    for (const QString &id : devices->deviceIds()) {
        QIfHolder<IfDeviceInfo> device;
        // Devices that cannot be fetched, or that have no "video" group, are passed over and do
        // not influence the answer.
        if (!devices->device(id, device.slot()) || !device || !device->groupKeys().contains(video))
            continue;
        const QBitArray cameras = device->mask(video, archive ? 2 : 1, -1);
        // An empty mask has no camera bits at all, which differs from a mask whose bits are all
        // cleared: four cleared bits count as a refused recorder, zero bits do not count.
        if (cameras.isEmpty())
            continue;
        if (cameras.count(true) > 0)
            return {};
        // A device without a name is listed by its id, so the hint never shows a blank entry.
        names << (device->name().isEmpty() ? id : device->name());
    }
    return names;
}

} // namespace

// A proxy made without the delete button keeps m_deleteButton null, so code that uses the button
// has to check it first.
QGridLayoutViewProxy::QGridLayoutViewProxy(
    const QConsoleServices &services, QWidget *parent, int area, bool withoutDeleteButton)
    : QWidget(parent)
    , m_area(area)
{
    if (withoutDeleteButton)
        return;
    m_deleteButton = new QPushButton(this);
    m_deleteButton->setObjectName(QStringLiteral("deleteButton"));
    m_deleteButton->setFlat(true);
    m_deleteButton->setIcon(services.icons().icon(QStringLiteral("button_delete")));
    m_deleteButton->setIconSize(QSize(20, 20));
    m_deleteButton->resize(24, 24);
    m_deleteButton->raise();
    connect(m_deleteButton, &QPushButton::clicked, this, &QGridLayoutViewProxy::onClose);
    placeDeleteButton();
}

// Setting the parent hides a widget and puts it above its new siblings. It is therefore shown
// again explicitly, and the delete button is raised afterwards, or the widget would cover it. A
// null widget just clears the pointer.
void QGridLayoutViewProxy::setWidget(QWidget *widget)
{
    m_widget = widget;
    if (!widget)
        return;
    widget->setParent(this);
    widget->setGeometry(rect());
    widget->show();
    if (m_deleteButton)
        m_deleteButton->raise();
}

// Keeps the button flush with the right edge: at a proxy width of 100 the 24 pixel button goes to
// x = 76. It has to run again after each change of width.
void QGridLayoutViewProxy::placeDeleteButton()
{
    if (m_deleteButton)
        m_deleteButton->move(width() - m_deleteButton->width(), 0);
}

// Only reports the area. The view's removeView asks the user and empties the area, so the proxy
// stays in place if the user cancels.
void QGridLayoutViewProxy::onClose()
{
    emit closed(m_area);
}

// Paints a plain background behind the embedded widget, for the parts that the widget leaves
// uncovered.
void QGridLayoutViewProxy::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().window());
}

// The embedded widget is in no Qt layout, so its size has to be passed on by hand.
void QGridLayoutViewProxy::resizeEvent(QResizeEvent *)
{
    if (m_widget)
        m_widget->setGeometry(rect());
    placeDeleteButton();
}

QGridLayoutView::QGridLayoutView(const QConsoleServices &services, const QString &name,
    LocalSettingsInterface *localSettings, GlobalSettingsInterface *globalSettings,
    const QHash<QString, QVariant> &context, QWidget *parent)
    : QGLWidget(static_cast<QWidget *>(nullptr))
    , m_services(services)
    , m_currentId(name)
    , m_context(context)
    , m_deviceCallbacks(&services.taskScheduler())
    , m_callbacks(&services.taskScheduler())
{
    setObjectName(QStringLiteral("GridLayoutView"));
    // Made without a parent and placed in it afterwards, so that its native
    // window does not make the widgets around it native too (a platform may
    // bring every native window it shows to the front).
    setAttribute(Qt::WA_DontCreateNativeAncestors);
    setParent(parent);
    // Qt must not swap the buffers after a paint event: the picture comes from the display, and
    // paintEvent here is deliberately empty.
    setAutoBufferSwap(false);
    if (localSettings)
        localSettings->setParent(this);
    if (globalSettings)
        globalSettings->setParent(this);
    m_sequenceTimer.setSingleShot(true);
    connect(&m_sequenceTimer, &QTimer::timeout, this, &QGridLayoutView::nextLayout);
    // Single shot, and onDevicesChanged starts it only while it is idle, so a steady stream of
    // changes cannot push the update back. Changes at 0 ms and 40 ms give one update at about 50
    // ms.
    m_devicesChangedTimer.setSingleShot(true);
    m_devicesChangedTimer.setInterval(kDevicesChangedDelayMs);
    // The hint lives beside the view: it may be gone before a late tick.
    connect(&m_devicesChangedTimer, &QTimer::timeout, this, [this] {
        if (m_emptyHint)
            updateEmptyHint();
    });

    IconManagerInterface &icons = services.icons();
    m_previousButton = new QPushButton(this);
    m_previousButton->setObjectName(QStringLiteral("previousButton"));
    m_previousButton->setToolTip(tr("Previous layout"));
    m_nextButton = new QPushButton(this);
    m_nextButton->setObjectName(QStringLiteral("nextButton"));
    m_nextButton->setToolTip(tr("Next layout"));
    m_previousButton->setIcon(icons.icon(QStringLiteral("left")));
    m_nextButton->setIcon(icons.icon(QStringLiteral("right")));
    // Made last, they lie above the embedded views.
    for (QPushButton *button : {m_previousButton, m_nextButton})
        button->hide();
    connect(m_previousButton, &QPushButton::pressed, this, &QGridLayoutView::previousLayout);
    connect(m_nextButton, &QPushButton::pressed, this, &QGridLayoutView::nextLayout);
    // Has to exist before the first setGridLayoutSettings call below, since that call ends in
    // updateEmptyHint, which uses the hint.
    m_emptyHint = new QEmptyHint(this);

    connect(&services.admin(), &QAdminManager::loginChanged, this, &QGridLayoutView::setEditMode);
    WindowManagerInterface &windows = services.windows();
    // The state is known here only as a QObject, hence the connection by signal and slot names. It
    // is queued so that the switch, which destroys the display, runs from the event loop and not
    // inside the mouse or drop handler that asked for the new view.
    QObject *state = windows.windowStateObject(m_context.window());
    if (state)
        connect(state, SIGNAL(currentViewChanged(QString)), this,
            SLOT(setGridLayoutSettings(QString)), Qt::QueuedConnection);

    // A stored view of a layout that is not there yet (a recorder's default
    // layouts come after the login) is shown once the layout arrives.
    if (auto *manager = dynamic_cast<QDvrGridLayoutManager *>(services.shell().gridLayoutManager()))
        connect(manager, &QDvrGridLayoutManager::layoutChanged, this, [this] {
            if (!m_settings && m_sequence.isEmpty() && m_currentId != QLatin1String("empty"))
                setGridLayoutSettings(m_currentId);
        });
    // The window's current view replaces the name given to the constructor. The widget is not
    // visible yet, so this chooses the settings but makes no display; showEvent brings that about.
    if (WindowStateInterface *windowState = windows.windowState(m_context.window()))
        setGridLayoutSettings(windowState->view());
    // The signal connected above reports changes, so the login state at this moment has to be read
    // once.
    setEditMode(services.admin().isLoggedIn());
    if (IfDeviceManager *devices = services.app().deviceManager())
        m_deviceCallbacks.connect(
            static_cast<IfNotify *>(devices->notifier()), this, &QGridLayoutView::onDevicesChanged);
    // Covers the case without a window state, where no settings were chosen above and the hint has
    // not been worked out yet.
    updateEmptyHint();
    // Without tracking, moves arrive only while a button is held, and event() could not show the
    // sequence buttons on hovering.
    setMouseTracking(true);
    setAcceptDrops(true);
}

// The hint is not a child of the view, so it is deleted by hand; the guarded pointer is null if
// the parent deleted it first. The display goes while this widget, which it was created on, is
// still whole.
QGridLayoutView::~QGridLayoutView()
{
    delete m_emptyHint.data();
    destroyDisplay();
}

// Entry point for every change of what is shown. An empty id becomes "empty", and so does a group
// without entries. For a running group m_currentId keeps the group's id, while m_settings follows
// the entry on show.
void QGridLayoutView::setGridLayoutSettings(const QString &fullType)
{
    qDebug("setGridLayoutSettings %s", qPrintable(fullType));
    m_currentId = fullType.isEmpty() ? QStringLiteral("empty") : fullType;
    m_sequence.clear();
    GridLayoutManagerInterface *layouts = m_services.shell().gridLayoutManager();
    if (m_currentId.startsWith(QLatin1String("layoutGroup"))) {
        if (layouts)
            m_sequence = layouts->sequence(m_currentId);
        if (!m_sequence.isEmpty()) {
            // The first step shows the group's first entry.
            m_sequenceIndex = m_sequence.size() - 1;
            nextLayout();
            return;
        }
        m_currentId = QStringLiteral("empty");
    }
    // A tick left over from a group must not step on, and event() takes an active timer as the
    // sign that a sequence is running.
    m_sequenceTimer.stop();
    showSettings(m_currentId);
}

// Swaps the settings the view is bound to. Null is a valid result and leaves the view without a
// display and with the hint shown.
void QGridLayoutView::showSettings(const QString &id)
{
    GridLayoutManagerInterface *layouts = m_services.shell().gridLayoutManager();
    // A layout that the tree does not hold (yet) is not made up here: made
    // without its type it would have one area. It is shown once it comes.
    auto *manager = dynamic_cast<QDvrGridLayoutManager *>(layouts);
    const bool missing = manager && id.startsWith(QLatin1String("layout."))
        && QDvrGridLayoutManager::findItem(manager->layouts(), id).isNull();
    QGridLayoutSettings *settings = layouts && !missing ? layouts->settingsObject(id) : nullptr;
    // With unchanged settings the running display is kept, so a sequence with the same layout
    // twice in a row does not restart its video.
    if (settings == m_settings) {
        updateEmptyHint();
        return;
    }
    // The old settings object is not deleted here and may go on emitting, so its connections have
    // to be cut before m_settings moves on.
    disconnect(m_viewChangedConnection);
    disconnect(m_gridChangedConnection);
    m_settings = settings;
    if (settings) {
        m_viewChangedConnection = connect(
            settings, &QGridLayoutSettings::viewChanged, this, &QGridLayoutView::updateEmptyHint);
        m_gridChangedConnection = connect(
            settings, &QGridLayoutSettings::gridChanged, this, &QGridLayoutView::updateEmptyHint);
    }
    // A display is bound to its settings when it is created, so it is replaced rather than
    // updated. The old one must go first, because createDisplay does nothing while one exists.
    destroyDisplay();
    createDisplay();
    updateEmptyHint();
}

// Decides whether the hint is wanted and which text it has. Without settings the view counts as
// empty; otherwise the first area with a real view ends the search. Missing camera rights go
// before the general advice, since picking a camera would not help such a user.
void QGridLayoutView::updateEmptyHint()
{
    // The settings "empty" (no layout chosen) name themselves in their area.
    bool empty = true;
    for (int i = 0; empty && m_settings && i < m_settings->areaCount(); ++i) {
        const QString view = m_settings->view(i);
        empty = view.isEmpty() || view == QLatin1String("empty");
    }
    if (!empty) {
        m_emptyHint->setWanted(false);
        return;
    }
    const QStringList refused = recordersWithoutCameraRights(
        m_services.app().deviceManager(), m_context.archiveMode() == 1);
    if (!refused.isEmpty()) {
        // At most three names are listed: five recorders give "A, B, C, ...".
        const QString names = QStringList(refused.mid(0, 3)).join(QStringLiteral(", "))
            + (refused.size() > 3 ? QStringLiteral(", ...") : QString());
        m_emptyHint->setHint(tr("No rights to the cameras"),
            {refused.size() == 1
                    ? tr("Your user may see the recorder %1, but none of its cameras.").arg(names)
                    : tr("Your user may see the recorders %1, but none of their cameras.")
                          .arg(names),
                tr("Ask the administrator of the server for the rights to the cameras you need.")});
    } else if (m_context.archiveMode() == 1) {
        m_emptyHint->setHint(tr("No camera to play back"),
            {tr("Pick the camera whose recording you want to see: drag it from the Servers tab "
                "of the left panel onto this view, or pick a layout on the Layouts tab."),
                tr("The player at the bottom then plays its archive.")});
    } else {
        m_emptyHint->setHint(tr("No cameras in this view"),
            {tr("To add a recorder: open the configuration window, choose the DVR list and "
                "press Add."),
                tr("To show a layout: pick one on the Layouts tab of the left panel, or drag a "
                   "camera from the Servers tab onto this view.")});
    }
    m_emptyHint->setWanted(true);
}

// Serves both the timer and the button. In edit mode it returns at once, so the layout being
// edited is not replaced; the single-shot timer is then not started again from here.
void QGridLayoutView::nextLayout()
{
    if (m_editMode || m_sequence.isEmpty())
        return;
    m_sequenceTimer.stop();
    m_sequenceIndex = (m_sequenceIndex + 1) % m_sequence.size();
    showSequenceEntry();
}

void QGridLayoutView::previousLayout()
{
    if (m_editMode || m_sequence.isEmpty())
        return;
    m_sequenceTimer.stop();
    const int n = m_sequence.size();
    // Adding n keeps the left operand from going negative, as -1 % n would be -1 in C++. With
    // three entries, index 0 gives (0 + 3 - 1) % 3 = 2, the last one.
    m_sequenceIndex = (m_sequenceIndex + n - 1) % n;
    showSequenceEntry();
}

void QGridLayoutView::showSequenceEntry()
{
    const QPair<QString, int> &entry = m_sequence.at(m_sequenceIndex);
    showSettings(entry.first);
    // Entry times are in seconds and the timer counts milliseconds: 5 becomes 5000. Zero or
    // negative times are raised to one second, so the sequence cannot spin.
    m_sequenceTimer.start(qMax(entry.second * 1000, 1000));
}

// May be called at any time: it does nothing if a display exists, the view is hidden or no
// settings are chosen. The delayed call from showEvent relies on this, since the view may have
// been hidden again in the meantime.
void QGridLayoutView::createDisplay()
{
    // Without an OpenGL context (a platform without OpenGL) nothing can draw.
    if (m_display || !isVisible() || !m_settings || !isValid())
        return;
    VideoDisplayFactoryInterface *factory = m_services.shell().videoDisplayFactory();
    if (!factory)
        return;
    // An OpenGL context can be current in one thread at a time, so the GUI thread lets go of it
    // before the display is made on this widget.
    doneCurrent();
    m_display.reset(
        factory->createDisplay(&m_services.shell(), m_settings, this, m_context.toHash()));
    if (!m_display)
        return;
    // Connected before start(), so that the first grid report is not missed; updateGrid, which
    // makes the embedded views, is driven by it.
    m_callbacks.connect(static_cast<IfNotify *>(m_display->gridChangedNotify()), this,
        &QGridLayoutView::onGridChanged);
    m_callbacks.connect(
        static_cast<IfNotify *>(m_display->resizedNotify()), this, &QGridLayoutView::onResized);
    // The size is given before the start, so the display does not begin with a size of its own.
    m_display->resize(size());
    m_display->start();
    // Above whatever window the display made for itself.
    m_emptyHint->setWanted(m_emptyHint->isWanted());
}

// Drops the notification connections before the display they were made on. Calling it without a
// display is harmless.
void QGridLayoutView::destroyDisplay()
{
    m_callbacks.clear();
    m_display.reset();
}

void QGridLayoutView::showEvent(QShowEvent *event)
{
    QGLWidget::showEvent(event);
    QTimer::singleShot(50, this, &QGridLayoutView::createDisplay);
}

// Releases the display as soon as the view is hidden; the next showEvent makes a new one for the
// same settings.
void QGridLayoutView::hideEvent(QHideEvent *event)
{
    destroyDisplay();
    QGLWidget::hideEvent(event);
}

void QGridLayoutView::resizeEvent(QResizeEvent *)
{
    // The display draws; the widget's own GL resize is not wanted.
    if (m_display)
        m_display->resize(size());
    layoutProxies();
}

void QGridLayoutView::paintEvent(QPaintEvent *) { }

// Answers a resize of the display: the rectangles are read again, but the embedded views are kept,
// unlike in updateGrid.
void QGridLayoutView::refreshAreas()
{
    if (!m_display)
        return;
    m_areaRects = m_display->viewRects();
    layoutProxies();
}

void QGridLayoutView::layoutProxies()
{
    for (QGridLayoutViewProxy *proxy : std::as_const(m_proxies)) {
        if (!proxy)
            continue;
        // The rectangles can be fewer than the proxies were made for; a proxy whose area has no
        // rectangle keeps its old place.
        if (proxy->area() >= 0 && proxy->area() < m_areaRects.size())
            proxy->setGeometry(m_areaRects.at(proxy->area()));
        proxy->placeDeleteButton();
    }
}

// Rebuilds the embedded views from nothing. Afterwards m_proxies has one slot per rectangle,
// indexed by area, with null where the area is empty or shows a camera, which the display draws
// itself. Users of the list must expect null.
void QGridLayoutView::updateGrid()
{
    qDeleteAll(m_proxies);
    m_proxies.clear();
    if (!m_display)
        return;
    m_areaRects = m_display->viewRects();
    // The slots have to be there before createEmbeddedView runs, because it assigns by index.
    for (int i = 0; i < m_areaRects.size(); ++i)
        m_proxies.append(nullptr);
    for (int i = 0; m_settings && i < m_areaRects.size(); ++i) {
        const QString view = m_settings->view(i);
        if (!view.isEmpty() && !view.startsWith(QLatin1String("video.")))
            createEmbeddedView(i, view);
    }
    for (QGridLayoutViewProxy *proxy : std::as_const(m_proxies))
        if (proxy && proxy->deleteButton())
            proxy->deleteButton()->setVisible(m_editMode);
}

// Fills one slot of m_proxies, or leaves it null if the view manager makes no widget.
// "WindowMainView" is this kind of view itself and not a layout, so nothing is embedded under that
// id.
void QGridLayoutView::createEmbeddedView(int area, const QString &view)
{
    if (m_currentId.isEmpty() || m_currentId == QLatin1String("WindowMainView") || area < 0
        || area >= m_areaRects.size())
        return;
    // Views starting with "emap" get a proxy without the delete button.
    auto *proxy
        = new QGridLayoutViewProxy(m_services, this, area, view.startsWith(QLatin1String("emap")));
    QWidget *widget = m_services.viewManager().createView(proxy, view,
        m_settings->localAreaSettings(area), m_settings->areaSettings(area), m_context.toHash());
    if (!widget) {
        delete proxy;
        return;
    }
    proxy->setWidget(widget);
    proxy->setGeometry(m_areaRects.at(area));
    // Keeps the proxy below the sequence buttons, which are older children and would otherwise be
    // covered.
    proxy->lower();
    proxy->show();
    connect(proxy, &QGridLayoutViewProxy::closed, this, &QGridLayoutView::removeView);
    m_proxies[area] = proxy;
}

// Asks before emptying an area; an index out of range or an area already empty is ignored without
// a question. An empty view name is what marks an area as empty.
void QGridLayoutView::removeView(int item)
{
    if (!m_settings || item < 0 || item >= m_settings->areaCount()
        || m_settings->view(item).isEmpty())
        return;
    if (QPrompt::message(QMessageBox::Question, this, tr("KIV"),
            tr("Are you sure you want to remove this item?"), QMessageBox::Ok | QMessageBox::Cancel)
        == QMessageBox::Ok)
        m_settings->setView(item, QString());
}

void QGridLayoutView::setEditMode(bool enabled)
{
    // Repeated calls with the same state end here, so the initial call with false changes nothing.
    if (enabled == m_editMode)
        return;
    m_editMode = enabled;
    layoutProxies();
    for (QGridLayoutViewProxy *proxy : std::as_const(m_proxies))
        if (proxy && proxy->deleteButton())
            proxy->deleteButton()->setVisible(enabled);
    if (!enabled)
        unsetCursor();
}

// The first rectangle that contains the point wins; points outside them all give -1, which callers
// check before using it as an index.
int QGridLayoutView::areaAt(const QPoint &point) const
{
    for (int i = 0; i < m_areaRects.size(); ++i)
        if (m_areaRects.at(i).contains(point))
            return i;
    return -1;
}

void QGridLayoutView::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (!m_settings)
        return;
    const int area = areaAt(event->pos());
    const QString view = area >= 0 ? m_settings->view(area) : QString();
    if (!view.startsWith(QLatin1String("video.")))
        return;
    WindowStateInterface *state = m_services.windows().windowState(m_context.window());
    if (!state)
        return;
    // Toggles between a layout and one camera. On "layout.5" a double click on "video.12" shows
    // that camera; then m_currentId equals the area's view, and the next double click goes back.
    if (m_currentId == view)
        state->restoreView();
    else
        state->setView(view);
}

bool QGridLayoutView::dropIntoAreasAllowed() const
{
    return m_settings && m_editMode;
}

// The part before the first dot names the factory: "emap.3" asks for "emap", and a text without a
// dot is looked up whole.
bool QGridLayoutView::hasViewFactory(const QString &text) const
{
    return m_services.viewManager().contains(text.section(QLatin1Char('.'), 0, 0));
}

// Judges the text alone, not the position, so a drag can be accepted here and still be ignored by
// dropEvent when it ends outside all areas.
void QGridLayoutView::dragEnterEvent(QDragEnterEvent *event)
{
    const QMimeData *data = event->mimeData();
    if (!data || !data->hasFormat(kPlain))
        return;
    const QString text = data->text();
    if (text.startsWith(QLatin1String("video.")) || isLayoutText(text)
        || (hasViewFactory(text) && dropIntoAreasAllowed()))
        event->acceptProposedAction();
}

// The order of the cases matters. A layout replaces the whole view even in edit mode. In edit mode
// a camera goes into the area under the cursor; otherwise it takes over the window.
void QGridLayoutView::dropEvent(QDropEvent *event)
{
    const QMimeData *data = event->mimeData();
    if (!data || !data->hasFormat(kPlain))
        return;
    const int area = areaAt(event->pos());
    if (area < 0)
        return;
    const QString text = data->text();
    WindowStateInterface *state = m_services.windows().windowState(m_context.window());
    if (isLayoutText(text)) {
        if (state)
            state->setView(text);
    } else if (dropIntoAreasAllowed()) {
        if (hasViewFactory(text))
            m_settings->setView(area, text);
    } else if (text.startsWith(QLatin1String("video."))) {
        if (state)
            state->setView(text);
    } else {
        return;
    }
    event->acceptProposedAction();
}

void QGridLayoutView::contextMenuEvent(QContextMenuEvent *event)
{
    if (!m_display || !m_settings)
        return;
    const int area = areaAt(event->pos());
    const QList<QAction *> actions = m_display->contextActions(event->pos(), area);
    QItemContextMenu menu(
        m_settings->context(area).toHash(), m_services, m_settings->view(area), this);
    for (QAction *action : actions) {
        // The menu takes over the actions, so they are deleted with it when this function returns.
        action->setParent(&menu);
        menu.addAction(action);
    }
    menu.addSeparator();
    if (m_editMode)
        menu.buildWindowMenu();
    // The separator added above counts as one action, so a size of one means there is nothing to
    // choose. In edit mode the menu is shown regardless.
    if (menu.actions().size() <= 1 && !m_editMode)
        return;
    QPopupRunner::execMenu(&menu, event->globalPos());
    // The menu worked on a copy of the area's context, so its values are written back once it
    // closes.
    m_settings->setContext(area, QContextData(menu.contextValues()));
}

// Sees events before the handlers above. The display is offered each one, and if it takes it,
// handlers such as mouseDoubleClickEvent do not run. The sequence buttons are dealt with first, so
// they work even when the display takes the mouse move.
bool QGridLayoutView::event(QEvent *event)
{
    if (event->type() == QEvent::MouseMove) {
        const QPoint pos = static_cast<QMouseEvent *>(event)->pos();
        // The hot zone spans x 0 to 79 and y 20 to 47, while the buttons together end at x = 69,
        // which leaves a margin of ten pixels on the right. They appear only while a sequence is
        // running.
        if (m_sequenceTimer.isActive() && QRect(0, 20, 80, 28).contains(pos)) {
            m_previousButton->setGeometry(0, 20, 35, 28);
            m_nextButton->setGeometry(35, 20, 35, 28);
            m_previousButton->show();
            m_nextButton->show();
        } else {
            m_previousButton->hide();
            m_nextButton->hide();
        }
    }
    if (m_display && m_display->event(event)) {
        event->accept();
        return true;
    }
    return QGLWidget::event(event);
}
