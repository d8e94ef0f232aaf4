#include "client/window/serversview.h"

#include "client/shell/actionmanager.h"
#include "client/shell/actionshortcutinterface.h"
#include "client/shell/adminmanager.h"
#include "client/shell/iconmanager.h"
#include "client/shell/inputcontext.h"
#include "client/shell/kivinterface.h"
#include "client/shell/plugininterface.h"
#include "client/widgets/adminaccess.h"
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

namespace {

bool hasAction(KivInterface *shell, const QString &object)
{
    ActionManagerInterface *actions = shell ? shell->actionManager() : nullptr;
    return actions && actions->contains(object);
}

} // namespace

QServersView::QServersView(KivInterface *shell, const QString &name,
    LocalSettingsInterface *localSettings, GlobalSettingsInterface *globalSettings,
    const QHash<QString, QVariant> &context, QWidget *parent)
    : QViewWidget(shell, name, localSettings, globalSettings, context, parent)
    , m_callbacks(shell ? shell->taskScheduler() : nullptr)
{
    setObjectName(QStringLiteral("QServersView"));
    resize(299, 479);
    setWindowTitle(tr("Form"));
    auto *layout = new QVBoxLayout(this);
    layout->setObjectName(QStringLiteral("verticalLayout"));
    m_devices = new QXmlComboBox(this);
    m_devices->setObjectName(QStringLiteral("devicesBox"));
    layout->addWidget(m_devices);
    m_objects = new QDeviceTreeWidget(this, shell, this->context().toHash());
    m_objects->setObjectName(QStringLiteral("devicesWidget"));
    m_objects->setColumnCount(2);
    m_objects->setHeaderLabels({QStringLiteral("1")});
    m_objects->header()->setVisible(false);
    layout->addWidget(m_objects);
    m_devices->setIconManager(shell ? shell->iconManager() : nullptr);

    refreshDeviceList();

    connect(
        m_devices, &QXmlComboBox::currentItemChanged, this, &QServersView::selectedDeviceChanged);
    connect(m_objects, &QXmlTreeWidget::itemRightClicked, this, &QServersView::contextMenuForItem);
    if (QCurrentItem *current = shell ? shell->current() : nullptr)
        connect(current, &QCurrentItem::deviceChanged, this, &QServersView::currentDeviceChanged);
    if (IfDeviceManager *devices = QDeviceSelection::deviceManager(shell))
        m_callbacks.connect(devices->notifier(), this, &QServersView::onDevicesChanged);
    m_objects->setDragEnabled(true);
    // The server the list chose shows its objects from the start.
    showDevice(m_devices->selectedObject());
}

QServersView::~QServersView()
{
    m_callbacks.clear();
}

void QServersView::refreshDeviceList()
{
    QDeviceSelection::refreshList(m_devices, shell());
}

void QServersView::showDevice(const QString &device)
{
    QDeviceSelection::showDevice(m_objects, shell(), device, context().archiveNumber());
}

void QServersView::selectedDeviceChanged(QString device)
{
    showDevice(device);
    if (CurrentItemInterface *current = shell() ? shell()->currentItem() : nullptr)
        current->setDevice(device);
}

void QServersView::currentDeviceChanged()
{
    if (CurrentItemInterface *current = shell() ? shell()->currentItem() : nullptr)
        m_devices->setSelectedObject(current->device());
}

void QServersView::onDevicesChanged(IfUnknownObject *object, int flags)
{
    const QString chosen = m_devices->selectedObject();
    switch (QDeviceSelection::staleAfter(object, flags, chosen)) {
    case QDeviceSelection::Stale::List:
        m_listRefill.request();
        break;
    case QDeviceSelection::Stale::ChosenDevice:
        showDevice(chosen);
        break;
    case QDeviceSelection::Stale::Nothing:
        break;
    }
}

void QServersView::contextMenuForItem(QString object)
{
    if (!QAdminAccess::isLoggedIn(shell()))
        return;
    IconManagerInterface *icons = shell()->iconManager();
    QMenu menu(this);
    QAction *icon = menu.addAction(
        icons ? icons->icon(QStringLiteral("icon")) : QIcon(), tr("Change icon..."));
    QAction *shortcut = nullptr;
    if (hasAction(shell(), object))
        shortcut = menu.addAction(
            icons ? icons->icon(QStringLiteral("keyboard")) : QIcon(), tr("Assign shortcut ..."));
    QAction *chosen = execMenu(&menu);
    if (!chosen)
        return;
    if (chosen == icon)
        setItemIcon(object);
    else if (chosen == shortcut)
        setItemShortcut(object);
}

void QServersView::setItemIcon(QString object)
{
    IconManagerInterface *icons = shell() ? shell()->iconManager() : nullptr;
    QGetIconDialog dialog(icons, this, object);
    if (execDialog(&dialog) == QDialog::Accepted && icons) {
        if (dialog.chosenIcon().isEmpty())
            icons->resetObjectIcon(object);
        else
            icons->setObjectIcon(object, dialog.chosenIcon());
    }
}

void QServersView::setItemShortcut(QString object)
{
    PluginManagerInterface *plugins = shell() ? shell()->pluginManager() : nullptr;
    QObject *found = plugins ? plugins->object(QStringLiteral("ShortcutsKeyboard")) : nullptr;
    auto *shortcuts = qobject_cast<ActionShortcutManagerInterface *>(found);
    if (shortcuts && hasAction(shell(), object))
        shortcuts->assignShortcut(object, this);
}

QAction *QServersView::execMenu(QMenu *menu)
{
    return QPopupRunner::execMenu(menu, QCursor::pos());
}

int QServersView::execDialog(QDialog *dialog)
{
    return QPopupRunner::execDialog(dialog);
}
