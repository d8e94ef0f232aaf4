/*
 * Fills a tree with the objects one device builds as XML items and ties the named ones to actions
 * held in a hash keyed by object name. The items hold no link to their action: icons and double
 * clicks look it up by that name, and shortcut texts are asked for with it. A new device replaces
 * the items first, then the actions, icons and shortcut texts; a new context leaves the items and
 * replaces only actions and icons. Later changes of an action, the shortcuts or the input context
 * arrive as signals.
 */
#include "client/widgets/devicetreewidget.h"

#include "client/shell/actionmanager.h"
#include "client/shell/actionshortcutinterface.h"
#include "client/shell/iconmanager.h"
#include "client/shell/inputcontext.h"
#include "client/shell/kivinterface.h"
#include "client/shell/plugininterface.h"
#include "core/ifdeviceinfo.h"

#include <QAction>
#include <QDomDocument>
#include <QKeySequence>
#include <QMouseEvent>

namespace {

constexpr int kShortcutColumnWidth = 50;

} // namespace

QDeviceTreeWidget::QDeviceTreeWidget(
    QWidget *parent, const QConsoleServices &services, const QHash<QString, QVariant> &context)
    : QXmlTreeWidget(parent, nullptr)
    , m_services(services)
    , m_context(context)
{
    setIconManager(&services.icons());
    // Without a plugin object that implements the interface, m_shortcuts stays null and
    // refreshShortcuts() returns at once.
    QObject *object = services.pluginManager().object(QStringLiteral("ShortcutsKeyboard"));
    if (!qobject_cast<ActionShortcutManagerInterface *>(object))
        return;
    // Kept as a QObject, which a QPointer can track: once the plugin object is gone,
    // shortcutManager() returns null.
    m_shortcuts = object;
    connect(object, SIGNAL(shortcutsChanged()), this, SLOT(refreshShortcuts()));
    connect(&services.input(), &QInputDeviceContext::contextChanged, this,
        &QDeviceTreeWidget::refreshShortcuts);
}

QDeviceTreeWidget::~QDeviceTreeWidget()
{
    deleteActions();
}

ActionShortcutManagerInterface *QDeviceTreeWidget::shortcutManager() const
{
    return qobject_cast<ActionShortcutManagerInterface *>(m_shortcuts.data());
}

void QDeviceTreeWidget::setContext(const QHash<QString, QVariant> &context)
{
    m_context = QContextData(context);
    // With no actions yet there is nothing to replace; setDevice() makes them with the new
    // context.
    if (!m_actions.isEmpty()) {
        createActions();
        refreshIcons();
    }
}

void QDeviceTreeWidget::setDevice(IfDeviceInfo *device, int archive)
{
    const int archiveMode = m_context.archiveMode();
    // Archive mode 0 gives 1, 1 gives 2, and any other value gives 3.
    const int mode = archiveMode == 0 ? 1 : archiveMode == 1 ? 2 : 3;
    QDomDocument document;
    QDomNode root = document.appendChild(document.createElement(QStringLiteral("item")));
    if (device) {
        device->buildItems(QString(), root, false, mode, archive, true, QString());
    }
    // The items must come first: the three steps after this walk them, and refreshIcons() also
    // needs the actions made by createActions().
    setContent(root, false);
    createActions();
    refreshIcons();
    refreshShortcuts();
    expandAll();
}

void QDeviceTreeWidget::deleteActions()
{
    for (const QPointer<QAction> &action : qAsConst(m_actions))
        delete action.data();
    m_actions.clear();
}

void QDeviceTreeWidget::createActions()
{
    // Emptied first, or the contains() check below would keep actions made for the old context.
    deleteActions();
    ActionManagerInterface &manager = m_services.actionManager();
    const QHash<QString, QVariant> context = m_context.toHash();
    for (QXmlTreeWidgetItem *item : allItems()) {
        const QString object = item->object();
        // One action per object: a second item with it shares the first one's.
        if (object.isEmpty() || m_actions.contains(object))
            continue;
        QAction *action = manager.createAction(this, object, context);
        // An object without an action stays out of the hash, so actionFor() returns null for it.
        if (!action)
            continue;
        // The data first: setting it announces a change, and the icons are
        // copied once for all items below.
        action->setData(object);
        connect(action, &QAction::changed, this, &QDeviceTreeWidget::actionChanged);
        m_actions.insert(object, action);
    }
}

QAction *QDeviceTreeWidget::actionFor(const QString &object) const
{
    return m_actions.value(object).data();
}

void QDeviceTreeWidget::refreshIcons()
{
    for (QXmlTreeWidgetItem *item : allItems()) {
        if (QAction *action = actionFor(item->object()))
            item->setIcon(0, action->icon());
    }
}

void QDeviceTreeWidget::actionChanged()
{
    // sender() is null when the slot is called directly rather than by a signal.
    auto *action = qobject_cast<QAction *>(sender());
    if (!action)
        return;
    // The data set in createActions() leads from the action back to its object.
    if (QXmlTreeWidgetItem *item = findItemByObject(action->data().toString()))
        item->setIcon(0, action->icon());
}

void QDeviceTreeWidget::refreshShortcuts()
{
    ActionShortcutManagerInterface *shortcuts = shortcutManager();
    if (columnCount() <= 1 || !shortcuts)
        return;
    for (QXmlTreeWidgetItem *item : allItems()) {
        if (item->object().isEmpty())
            continue;
        const int key = shortcuts->effectiveKey(item->object());
        // Key 0 means no shortcut and blanks the cell; Qt::CTRL + Qt::Key_A shows as "Ctrl+A".
        item->setText(1, key ? QKeySequence(key).toString(QKeySequence::PortableText) : QString());
    }
}

void QDeviceTreeWidget::mouseDoubleClickEvent(QMouseEvent *event)
{
    QXmlTreeWidget::mouseDoubleClickEvent(event);
    if (event->button() != Qt::LeftButton)
        return;
    if (QAction *action = actionFor(objectOf(itemAt(event->pos()))))
        action->trigger();
}

void QDeviceTreeWidget::resizeEvent(QResizeEvent *event)
{
    QXmlTreeWidget::resizeEvent(event);
    if (columnCount() <= 1)
        return;
    setColumnWidth(1, kShortcutColumnWidth);
    // Both columns together fill the viewport: at 300 pixels they get 250 and 50.
    setColumnWidth(0, viewport()->width() - kShortcutColumnWidth);
}
