#include "client/window/serversview.h"

#include "client/shell/actionmanager.h"
#include "client/shell/actionshortcutinterface.h"
#include "client/shell/adminmanager.h"
#include "client/shell/iconmanager.h"
#include "client/shell/inputcontext.h"
#include "client/shell/kivinterface.h"
#include "client/shell/plugininterface.h"
#include "client/window/devicetreewidget.h"
#include "client/window/xmlcombobox.h"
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

constexpr int kDeviceListBits = 0x01 | 0x04 | 0x10;
constexpr int kDeviceObjectsBit = 0x20;

IfDeviceManager *deviceManager(KivInterface *shell)
{
    IfApp *app = shell ? shell->app() : nullptr;
    return app ? app->deviceManager() : nullptr;
}

bool isAdministrator(KivInterface *shell)
{
    AdminManagerInterface *admin = shell ? shell->adminManager() : nullptr;
    return admin && admin->isLoggedIn();
}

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
    if (IfDeviceManager *devices = deviceManager(shell))
        m_callbacks.connect(devices->notifier(), this, &QServersView::onDevicesChanged);
    m_objects->setDragEnabled(true);
}

QServersView::~QServersView()
{
    m_callbacks.clear();
}

void QServersView::refreshDeviceList()
{
    QString selected = m_devices->selectedObject();
    QDomDocument document;
    QDomElement root = document.createElement(QStringLiteral("item"));
    document.appendChild(root);
    QDomNode node = root;
    if (IfDeviceManager *devices = deviceManager(shell()))
        devices->buildDeviceItems(QString(), node);
    m_devices->setContent(root, true);
    if (selected.isEmpty())
        if (CurrentItemInterface *current = shell() ? shell()->currentItem() : nullptr)
            selected = current->device();
    m_devices->setSelectedObject(selected);
}

void QServersView::showDevice(const QString &device)
{
    IfDeviceManager *devices = deviceManager(shell());
    QIfHolder<IfDeviceInfo> info;
    if (!device.isEmpty() && devices)
        devices->device(device, info.slot());
    m_objects->setDevice(info.get(), context().archiveNumber());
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
    if (flags & kDeviceListBits) {
        refreshDeviceList();
        return;
    }
    if (!(flags & kDeviceObjectsBit))
        return;
    const auto device = QIfHolder<IfDeviceInfo>::adopt(qIfCast<IfDeviceInfo>(object));
    const QString selected = m_devices->selectedObject();
    if (device && !selected.isEmpty() && device->id() == selected)
        showDevice(selected);
}

void QServersView::contextMenuForItem(QString object)
{
    if (!isAdministrator(shell()))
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
    return menu->exec(QCursor::pos());
}

int QServersView::execDialog(QDialog *dialog)
{
    return dialog->exec();
}
