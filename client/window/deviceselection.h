#pragma once

// The servers combo box and the object tree beside it, as the servers view
// and the toolbox show them: the combo box lists the device manager's
// devices, the tree the objects of the one chosen, and a notification of the
// device manager says which of the two it makes stale.
//
// GUI thread only.

struct IfDeviceManager;
class KivInterface;
class QDeviceTreeWidget;
class QString;
class QXmlComboBox;
struct IfUnknownObject;

namespace QDeviceSelection {

IfDeviceManager *deviceManager(KivInterface *shell);

// Refills the combo box and chooses again the device it had chosen, or with
// none the device of the shell's current item.
void refreshList(QXmlComboBox *devices, KivInterface *shell);

// Shows the objects of device in the tree; none for an empty or unknown id.
void showDevice(
    QDeviceTreeWidget *objects, KivInterface *shell, const QString &device, int archiveNumber);

enum class Stale { Nothing, List, ChosenDevice };
// What a device-manager notification (object, flags) makes stale while the
// combo box has chosen the device `chosen`.
Stale staleAfter(IfUnknownObject *object, int flags, const QString &chosen);

} // namespace QDeviceSelection
