/*
 * Fills the device combo box from the XML the device manager builds, passes the chosen device to
 * the object tree, and sorts notifications into a stale list, a stale device or nothing. The
 * functions keep no state: the combo box itself holds the choice. A missing shell, application or
 * manager gives an empty list or tree.
 */
#include "client/window/deviceselection.h"

#include "client/shell/inputcontext.h"
#include "client/shell/kivinterface.h"
#include "client/window/devicetreewidget.h"
#include "client/window/xmlcombobox.h"
#include "client/window/xmltreewidget.h"
#include "core/ifapp.h"
#include "core/ifdeviceinfo.h"
#include "core/ifdevicemanager.h"

#include <QDomDocument>
#include <QTreeWidgetItemIterator>

namespace QDeviceSelection {

namespace {
// The device manager's flags for a changed list and for changed objects of
// one device.
constexpr int kDeviceListBits = 0x01 | 0x04 | 0x10;
constexpr int kDeviceObjectsBit = 0x20;
} // namespace

IfDeviceManager *deviceManager(KivInterface *shell)
{
    IfApp *app = shell ? shell->app() : nullptr;
    return app ? app->deviceManager() : nullptr;
}

void refreshList(QXmlComboBox *devices, KivInterface *shell)
{
    // Read before setContent replaces the items; the choice is put back afterwards.
    QString selected = devices->selectedObject();
    if (selected.isEmpty())
        if (CurrentItemInterface *current = shell ? shell->currentItem() : nullptr)
            selected = current->device();
    QDomDocument document;
    QDomElement root = document.createElement(QStringLiteral("item"));
    document.appendChild(root);
    // QDomNode is a handle on the same node, so items appended through it land under root.
    QDomNode node = root;
    if (IfDeviceManager *manager = deviceManager(shell))
        manager->buildDeviceItems(QString(), node);
    devices->setContent(root, true);
    devices->setSelectedObject(selected);
    // With nothing chosen yet the first server is, so that its objects show.
    int items = 0;
    for (QTreeWidgetItemIterator it(devices->tree()); *it; ++it)
        ++items;
    // Entries without an object id are skipped; the loop ends at the first choice that holds.
    for (int n = 0; devices->selectedObject().isEmpty() && n < items; ++n) {
        const QString object = devices->objectAt(n);
        if (!object.isEmpty())
            devices->setSelectedObject(object);
    }
}

void showDevice(
    QDeviceTreeWidget *objects, KivInterface *shell, const QString &device, int archiveNumber)
{
    IfDeviceManager *manager = deviceManager(shell);
    QIfHolder<IfDeviceInfo> info;
    if (!device.isEmpty() && manager)
        manager->device(device, info.slot());
    // Also called with null, so an empty id clears the previous device's objects.
    objects->setDevice(info.get(), archiveNumber);
}

Stale staleAfter(IfUnknownObject *object, int flags, const QString &chosen)
{
    // The list bits win: flags 0x21 give List, 0x20 alone goes on to compare ids, 0x02 gives
    // Nothing.
    if (flags & kDeviceListBits)
        return Stale::List;
    if (!(flags & kDeviceObjectsBit))
        return Stale::Nothing;
    const auto device = QIfHolder<IfDeviceInfo>::adopt(qIfCast<IfDeviceInfo>(object));
    return device && !chosen.isEmpty() && device->id() == chosen ? Stale::ChosenDevice
                                                                 : Stale::Nothing;
}

} // namespace QDeviceSelection
