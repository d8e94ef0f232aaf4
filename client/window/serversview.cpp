/*
 * Ties a server list, the tree of the chosen server's objects and the console's current device
 * together. A choice in the list goes through selectedDeviceChanged() to the tree and then to the
 * current item; a change of the current device made elsewhere returns through
 * currentDeviceChanged() to the list. The selector works on both widgets, so they are built before
 * it. A right click in the tree opens a menu for the object's icon and shortcut.
 */
#include "client/window/serversview.h"

#include "client/shell/actionmanager.h"
#include "client/shell/actionshortcutinterface.h"
#include "client/shell/adminmanager.h"
#include "client/shell/iconmanager.h"
#include "client/shell/inputcontext.h"
#include "client/shell/kivinterface.h"
#include "client/shell/plugininterface.h"
#include "client/widgets/deviceselection.h"
#include "client/widgets/devicetreewidget.h"
#include "client/widgets/popuprunner.h"
#include "client/widgets/xmlcombobox.h"
#include "core/ifapp.h"
#include "core/ifdeviceinfo.h"
#include "core/ifdevicemanager.h"
#include "core/notify.h"

#include <QCursor>
#include <QDomDocument>
#include <QHeaderView>
#include <QMenu>
#include <QVBoxLayout>

QServersView::QServersView(const QConsoleServices &services, const QString &name,
    LocalSettingsInterface *localSettings, GlobalSettingsInterface *globalSettings,
    const QHash<QString, QVariant> &context, QWidget *parent)
    : QViewWidget(name, localSettings, globalSettings, context, parent)
    , m_services(services)
{
    setObjectName(QStringLiteral("QServersView"));
    resize(299, 479);
    setWindowTitle(tr("Form"));
    auto *layout = new QVBoxLayout(this);
    layout->setObjectName(QStringLiteral("verticalLayout"));
    m_devices = new QXmlComboBox(this);
    m_devices->setObjectName(QStringLiteral("devicesBox"));
    layout->addWidget(m_devices);
    m_objects = new QDeviceTreeWidget(this, services, this->context().toHash());
    m_objects->setObjectName(QStringLiteral("devicesWidget"));
    m_objects->setColumnCount(2);
    m_objects->setHeaderLabels({QStringLiteral("1")});
    m_objects->header()->setVisible(false);
    layout->addWidget(m_objects);
    m_devices->setIconManager(&services.icons());

    m_selector = std::make_unique<QDeviceSelector>(
        services, m_devices, m_objects, this->context().archiveNumber());

    // Connected after the selector is built, so a choice made during its construction does not
    // replace the console's current device; the tree is filled by the direct showDevice() call
    // below.
    connect(
        m_devices, &QXmlComboBox::currentItemChanged, this, &QServersView::selectedDeviceChanged);
    connect(m_objects, &QXmlTreeWidget::itemRightClicked, this, &QServersView::contextMenuForItem);
    connect(&services.current(), &QCurrentItem::deviceChanged, this,
        &QServersView::currentDeviceChanged);
    m_objects->setDragEnabled(true);
    // The server the list chose shows its objects from the start.
    showDevice(m_devices->selectedObject());
}

QServersView::~QServersView() = default;

bool QServersView::hasAction(const QString &object) const
{
    return m_services.actionManager().contains(object);
}

void QServersView::refreshDeviceList()
{
    m_selector->refreshList();
}

void QServersView::showDevice(const QString &device)
{
    m_selector->showDevice(device);
}

// If setting the current device emits deviceChanged, currentDeviceChanged() hands the list the
// device it already shows.
void QServersView::selectedDeviceChanged(QString device)
{
    showDevice(device);
    m_services.current().setDevice(device);
}

void QServersView::currentDeviceChanged()
{
    m_devices->setSelectedObject(m_services.current().device());
}

void QServersView::onDevicesChanged(IfUnknownObject *object, int flags)
{
    m_selector->onDevicesChanged(object, flags);
}

// Without an administrator login the right click does nothing.
void QServersView::contextMenuForItem(QString object)
{
    if (!m_services.admin().isLoggedIn())
        return;
    IconManagerInterface &icons = m_services.icons();
    QMenu menu(this);
    QAction *icon = menu.addAction(icons.icon(QStringLiteral("icon")), tr("Change icon..."));
    // Stays null when the object has no registered action, and the menu then offers the icon only.
    QAction *shortcut = nullptr;
    if (hasAction(object))
        shortcut
            = menu.addAction(icons.icon(QStringLiteral("keyboard")), tr("Assign shortcut ..."));
    QAction *chosen = execMenu(&menu);
    // This return must come before the comparisons: a cancelled menu gives null, which would equal
    // a null shortcut and start the assignment.
    if (!chosen)
        return;
    if (chosen == icon)
        setItemIcon(object);
    else if (chosen == shortcut)
        setItemShortcut(object);
}

void QServersView::setItemIcon(QString object)
{
    IconManagerInterface &icons = m_services.icons();
    QGetIconDialog dialog(&icons, this, object);
    if (execDialog(&dialog) == QDialog::Accepted) {
        // Accepting the dialog with no icon chosen resets the object to its default icon;
        // cancelling changes nothing.
        if (dialog.chosenIcon().isEmpty())
            icons.resetObjectIcon(object);
        else
            icons.setObjectIcon(object, dialog.chosenIcon());
    }
}

void QServersView::setItemShortcut(QString object)
{
    QObject *found = m_services.pluginManager().object(QStringLiteral("ShortcutsKeyboard"));
    // When the plug-in object is absent the cast gives null, and the request is dropped silently.
    auto *shortcuts = qobject_cast<ActionShortcutManagerInterface *>(found);
    if (shortcuts && hasAction(object))
        shortcuts->assignShortcut(object, this);
}

QAction *QServersView::execMenu(QMenu *menu)
{
    // contextMenuForItem() receives the object but no position, so the menu opens at the pointer.
    return QPopupRunner::execMenu(menu, QCursor::pos());
}

int QServersView::execDialog(QDialog *dialog)
{
    // Going through the runner counts the dialog's loop, so a widget retired meanwhile is not
    // deleted under it.
    return QPopupRunner::execDialog(dialog);
}
