/*
 * Implements the actions that switch what a live window shows: a fixed layout, the next or
 * previous view, a choice from a layout group, or a grid of a given type. A triggered action finds
 * the window's state and sets a view on it, and the stepping functions work out that view from the
 * current one, the layout tree and the recorder's visible channels. Views are strings whose
 * prefix, "video." or "layout.", decides how they are stepped. When no other view can be found the
 * stepping functions return the view passed in, so setting the result is harmless. The factory
 * creates the grid type actions and lists them as menu items.
 */
#include "client/live/gridlayoutactions.h"

#include "client/live/gridlayoutmanager.h"
#include "client/shell/iconmanager.h"
#include "client/shell/inputcontext.h"
#include "client/shell/kivinterface.h"
#include "client/shell/shellfactories.h"
#include "client/shell/windowmanager.h"
#include "client/widgets/xmlcombobox.h"
#include "core/ifapp.h"
#include "core/ifdeviceinfo.h"
#include "core/ifdevicemanager.h"
#include "core/objectpath.h"

#include <QBitArray>
#include <QCoreApplication>

namespace {

const QString kObject = QStringLiteral("object");

// Can be null, so the callers here check it before use.
GridLayoutManagerInterface *layoutsOf(const QConsoleServices &services)
{
    return services.shell().gridLayoutManager();
}

// The manager is known by its interface only, and connecting to its signals needs the QObject
// behind it. Null when there is none, in which case the actions do without updates.
QObject *layoutsObject(const QConsoleServices &services)
{
    return dynamic_cast<QObject *>(layoutsOf(services));
}

QDomElement findItem(const QConsoleServices &services, const QString &id)
{
    GridLayoutManagerInterface *layouts = layoutsOf(services);
    return layouts ? QDvrGridLayoutManager::findItem(layouts->layouts(), id) : QDomElement();
}

IfDeviceManager *devicesOf(const QConsoleServices &services)
{
    return services.app().deviceManager();
}

// Returns an empty mask when there is no device manager, no device id or no such device, which
// nextChannel() treats as having no channel to go to.
QBitArray liveMask(const QConsoleServices &services, const QString &device, const QString &key)
{
    IfDeviceManager *devices = devicesOf(services);
    IfDeviceInfo *info = nullptr;
    if (!devices || device.isEmpty() || !devices->device(device, &info))
        return QBitArray();
    QIfHolder<IfDeviceInfo> holder = QIfHolder<IfDeviceInfo>::adopt(info);
    return holder->mask(key, 1, -1);
}

// The next visible channel of the recorder after index (step +1 or -1), as
// a channel path; empty when there is none other.
QString nextChannel(const QConsoleServices &services, const QString &device, const QString &key,
    int index, int step)
{
    const QBitArray mask = liveMask(services, device, key);
    const int n = mask.size();
    if (n < 2)
        return QString();
    // Starting at 1 and ending before n tries the other channels once each and leaves out index
    // itself.
    for (int i = 1; i < n; ++i) {
        // Wraps around at both ends. With 4 channels, index 0 and step -1 the order is 3, 2, 1,
        // since (-1 + 4 + 0) % 4 = 3. The second modulo keeps the result from being negative for
        // larger steps.
        const int c = ((i * step + n + index) % n + n) % n;
        if (mask.testBit(c)) {
            // The device is looked up again for its channel path; if that fails the result is
            // empty, as if there were no other channel.
            QIfHolder<IfDeviceInfo> info;
            if (!devicesOf(services)->device(device, info.slot()))
                return QString();
            return info->channelPath(key, c, -1);
        }
    }
    return QString();
}

QChannelPath parse(const QConsoleServices &services, const QString &view)
{
    IfDeviceManager *devices = devicesOf(services);
    return devices ? devices->parseChannelPath(view) : QChannelPath();
}

// Finds the first layout below item in document order, at any depth, without testing item itself.
// A null item gives an empty string.
QString firstLayoutBelow(const QDomElement &item)
{
    QList<QDomElement> pending;
    // Children are pushed from last to first because takeLast() takes from the end; the first
    // child and all below it are thus searched before the second.
    for (QDomElement child = item.lastChildElement(); !child.isNull();
         child = child.previousSiblingElement())
        pending.append(child);
    while (!pending.isEmpty()) {
        const QDomElement element = pending.takeLast();
        if (element.attribute(kObject).startsWith(QLatin1String("layout.")))
            return element.attribute(kObject);
        for (QDomElement child = element.lastChildElement(); !child.isNull();
             child = child.previousSiblingElement())
            pending.append(child);
    }
    return QString();
}

} // namespace

namespace QGridLayoutSteps {

// An empty window name stands for the window that is current at the time of the call. The result
// can be null, and callers check for that.
WindowStateInterface *windowState(const QConsoleServices &services, const QString &window)
{
    WindowManagerInterface &windows = services.windows();
    return windows.windowState(window.isEmpty() ? windows.currentWindow() : window);
}

// Steps a camera view through the recorder's visible channels and a layout view through its
// siblings in the tree. Other views, such as a group, lead to the first layout below them, and
// there step has no influence.
QString changedView(const QConsoleServices &services, const QString &view, int step)
{
    if (view.startsWith(QLatin1String("video."))) {
        const QChannelPath path = parse(services, view);
        const QString next
            = nextChannel(services, path.deviceId, path.groupKey, path.channelNumber, step);
        return next.isEmpty() ? view : next;
    }
    if (view.startsWith(QLatin1String("layout."))) {
        const QDomElement item = findItem(services, view);
        // The parent of the topmost element is the document and not an element, so the conversion
        // gives null and the view is kept.
        const QDomElement parent = item.parentNode().toElement();
        if (item.isNull() || parent.isNull())
            return view;
        QStringList siblings;
        for (QDomElement child = parent.firstChildElement(); !child.isNull();
             child = child.nextSiblingElement())
            siblings.append(child.attribute(kObject));
        const int i = siblings.indexOf(view);
        if (i < 0)
            return view;
        const int n = siblings.size();
        // Wraps around: with 3 siblings, index 0 and step -1 this is (3 - 1 + 0) % 3 = 2, the last
        // one.
        return siblings.at(((n + step + i) % n + n) % n);
    }
    QDomElement item = findItem(services, view);
    // A view that is not in the tree starts the search at the root, which gives the first layout
    // of all.
    if (item.isNull()) {
        GridLayoutManagerInterface *layouts = layoutsOf(services);
        item = layouts ? layouts->layouts() : QDomElement();
    }
    const QString first = firstLayoutBelow(item);
    return first.isEmpty() ? view : first;
}

// Chooses the view for a grid type on the current recorder. Calling it again with its own result
// moves on to the next match, so triggering the same action repeatedly cycles through them.
QString typeView(const QConsoleServices &services, const QString &view, const QString &type)
{
    const QString device = services.current().device();
    if (device.isEmpty())
        return view;
    // The 1 x 1 grid is shown as a single camera and not as a layout, so it steps through
    // channels.
    if (type == QLatin1String("layout.grid1x1")) {
        QString recorder = device;
        QString key = QStringLiteral("video");
        // With -1 the search begins at channel 0, because (1 + n - 1) % n = 0.
        int index = -1;
        // A camera already shown continues within its own recorder and group, which need not be
        // the current device.
        if (view.startsWith(QLatin1String("video."))) {
            const QChannelPath path = parse(services, view);
            recorder = path.deviceId;
            key = path.groupKey;
            index = path.channelNumber;
        }
        const QString next = nextChannel(services, recorder, key, index, 1);
        return next.isEmpty() ? view : next;
    }
    const QDomElement item = findItem(services, QStringLiteral("layoutGroup.") + device);
    if (item.isNull())
        return view;
    QStringList entries;
    // The added dot makes the type match as a whole: "layout.grid2x2c4" does not match an entry
    // that contains "layout.grid2x2c49.". Only direct children of the recorder's group are looked
    // at.
    for (QDomElement child = item.firstChildElement(); !child.isNull();
         child = child.nextSiblingElement())
        if (child.attribute(kObject).contains(type + QLatin1Char('.')))
            entries.append(child.attribute(kObject));
    if (entries.isEmpty())
        return view;
    // If the view is not among the matches the first one is shown; otherwise the next, with
    // wrapping: of 3 entries, the one after index 2 is (3 + 2 + 1) % 3 = 0.
    const int i = entries.indexOf(view);
    if (i < 0)
        return entries.first();
    return entries.at((entries.size() + i + 1) % entries.size());
}

} // namespace QGridLayoutSteps

QGridLayoutAction::QGridLayoutAction(const QConsoleServices &services, const QString &name,
    const QHash<QString, QVariant> &context, QObject *parent)
    : QAction(parent)
    , m_services(services)
    , m_layout(name)
    , m_window(QContextData(context).window())
    , m_context(context)
{
    setObjectName(name);
    connect(this, &QAction::triggered, this, &QGridLayoutAction::onTriggered);
    if (QObject *layouts = layoutsObject(services))
        connect(layouts, SIGNAL(layoutChanged(QString, int)), this, SLOT(updateLayout()));
    updateLayout();
}

// Runs at construction and after a change of any layout, so the text stays current and the action
// is disabled once its layout is no longer there.
void QGridLayoutAction::updateLayout()
{
    setIcon(m_services.icons().icon(m_layout));
    GridLayoutManagerInterface *layouts = layoutsOf(m_services);
    setText(layouts ? layouts->text(m_layout) : QString());
    setEnabled(layouts && layouts->contains(m_layout));
}

// The window state is looked up on each trigger and not kept, so a window that has gone is simply
// skipped.
void QGridLayoutAction::onTriggered()
{
    if (WindowStateInterface *state = QGridLayoutSteps::windowState(m_services, m_window))
        state->setView(m_layout);
}

QGridLayoutChangeAction::QGridLayoutChangeAction(const QConsoleServices &services,
    const QString &name, const QHash<QString, QVariant> &context, QObject *parent, int step)
    : QAction(parent)
    , m_services(services)
    , m_step(step)
    , m_context(context)
{
    setObjectName(name);
    setIcon(services.icons().icon(step > 0 ? QStringLiteral("forward") : QStringLiteral("back")));
    connect(this, &QAction::triggered, this, &QGridLayoutChangeAction::onTriggered);
}

void QGridLayoutChangeAction::onTriggered()
{
    // The empty name selects the current window, whatever window the context names.
    WindowStateInterface *state = QGridLayoutSteps::windowState(m_services, QString());
    if (!state)
        return;
    const QString view = state->view();
    const QString next = QGridLayoutSteps::changedView(m_services, view, m_step);
    state->setView(next);
    // Stepping cameras also moves the console's current channel, so that it agrees with the
    // picture shown. Layout steps leave it alone.
    if (view.startsWith(QLatin1String("video.")))
        m_services.current().setVideoChannel(next);
}

QGridLayoutGroupAction::QGridLayoutGroupAction(const QConsoleServices &services,
    const QString &name, const QHash<QString, QVariant> &context, QObject *parent)
    : QWidgetAction(parent)
    , m_services(services)
    , m_object(name)
    , m_defaultObject(name)
    , m_context(context)
{
    setObjectName(name);
    setupComboBox();
    setEnabled(true);
    emit actionEnabled(true);
    setIcon(services.icons().icon(QStringLiteral("folder")));
    if (GridLayoutManagerInterface *layouts = layoutsOf(services))
        setText(layouts->text(m_object));
    WindowManagerInterface &windows = services.windows();
    const QString window = m_context.window();
    if (QObject *state
        = windows.windowStateObject(window.isEmpty() ? windows.currentWindow() : window))
        connect(state, SIGNAL(currentViewChanged(QString)), this, SLOT(setCurrentObject(QString)));
    // A change of any layout sends the group's content to the combo boxes again.
    if (QObject *layouts = layoutsObject(services))
        connect(layouts, SIGNAL(layoutChanged(QString, int)), this, SLOT(setupComboBox()));
    connect(this, &QAction::triggered, this, &QGridLayoutGroupAction::selectDefault);
}

// Can be called for several parents, each getting its own combo box. The action keeps no pointer
// to them and reaches them through its signals only.
QWidget *QGridLayoutGroupAction::createWidget(QWidget *parent)
{
    auto *combo = new QXmlComboBox(parent, &m_services.icons());
    connect(combo, &QXmlComboBox::currentItemChanged, this,
        [this](const QString &object) { setWindowView(object); });
    connect(this, &QGridLayoutGroupAction::actionEnabled, combo, &QWidget::setEnabled);
    // This slot must not raise currentItemChanged, or a view change coming from the window would
    // be sent back to it as a selection.
    connect(this, &QGridLayoutGroupAction::selectedObjectChanged, combo,
        &QXmlComboBox::setSelectedObjectNoSignals);
    connect(this, &QGridLayoutGroupAction::contentChanged, combo, &QXmlComboBox::setContent);
    // Has to follow the connections, as the content arrives by signal. Combo boxes created earlier
    // are filled again as well.
    setupComboBox();
    emit actionEnabled(true);
    return combo;
}

void QGridLayoutGroupAction::setWindowView(const QString &view)
{
    if (WindowStateInterface *state = QGridLayoutSteps::windowState(m_services, m_context.window()))
        state->setView(view);
}

void QGridLayoutGroupAction::setupComboBox()
{
    emit contentChanged(findItem(m_services, m_object), true);
}

void QGridLayoutGroupAction::setCurrentObject(const QString &view)
{
    emit selectedObjectChanged(view);
}

// Triggering the action itself, without the combo box, sets the group it was created for as the
// view.
void QGridLayoutGroupAction::selectDefault()
{
    setWindowView(m_defaultObject);
}

void QGridLayoutGroupAction::updateLayoutEnabled()
{
    setEnabled(true);
    emit actionEnabled(true);
}

// The name is the type with a prefix: "ShowGrid.layout.grid2x2c4" is cut after its first dot to
// "layout.grid2x2c4".
QGridLayoutTypeAction::QGridLayoutTypeAction(const QConsoleServices &services, const QString &name,
    const QHash<QString, QVariant> &context, QObject *parent)
    : QAction(parent)
    , m_services(services)
    , m_type(name.section(QLatin1Char('.'), 1))
    , m_context(context)
{
    setObjectName(name);
    connect(this, &QAction::triggered, this, &QGridLayoutTypeAction::onTriggered);
    setIcon(services.icons().icon(m_type));
    // "layout.grid" has 11 characters, so the three from position 11 are the dimensions, such as
    // "2x2".
    setText(tr("Show grid %1").arg(m_type.mid(11, 3)));
}

void QGridLayoutTypeAction::onTriggered()
{
    if (m_services.current().device().isEmpty())
        return;
    WindowStateInterface *state = QGridLayoutSteps::windowState(m_services, QString());
    if (!state)
        return;
    state->setView(QGridLayoutSteps::typeView(m_services, state->view(), m_type));
}

QGridLayoutTypeActionFactory::QGridLayoutTypeActionFactory(KivInterface *shell, int flags)
    : m_shell(shell)
    , m_flags(flags)
    , m_services(shell)
{ }

// New entries must begin with "layout.grid" and have single-digit dimensions, because the visible
// texts are cut out by position.
const QStringList &QGridLayoutTypeActionFactory::types()
{
    static const QStringList list {QStringLiteral("layout.grid1x1"),
        QStringLiteral("layout.grid2x2c4"), QStringLiteral("layout.grid3x3c9"),
        QStringLiteral("layout.grid4x4c16"), QStringLiteral("layout.grid5x5c25")};
    return list;
}

bool QGridLayoutTypeActionFactory::hasFlags(int flags)
{
    return qHasAllFlags(m_flags, flags);
}

QAction *QGridLayoutTypeActionFactory::create(
    QObject *parent, const QString &name, const QHash<QString, QVariant> &context)
{
    return QShellFactories::make<QGridLayoutTypeAction>(
        m_shell, m_services, name, name, context, parent);
}

void QGridLayoutTypeActionFactory::appendItems(QDomElement category)
{
    for (const QString &type : types()) {
        // Created by the category's own document, into which it is then inserted.
        QDomElement item = category.ownerDocument().createElement(QStringLiteral("item"));
        // This is the name that QGridLayoutTypeAction takes apart again, so the prefix must stay a
        // single part ending in a dot.
        item.setAttribute(kObject, QStringLiteral("ShowGrid.") + type);
        item.setAttribute(QStringLiteral("text"),
            QCoreApplication::translate("QGridLayoutTypeAction", "Show grid ") + type.mid(11, 3));
        item.setAttribute(QStringLiteral("icon"), type);
        category.appendChild(item);
    }
}
