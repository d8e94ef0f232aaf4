#pragma once

// The view "ServersView": the console's devices in a list and the objects of
// the chosen one in a tree, draggable onto layouts and tool areas. The list
// follows and sets the console's current device; an administrator may change
// an object's icon and assign a keyboard shortcut to an object with an action.
//
// GUI thread only.

#include "client/shell/viewwidget.h"
#include "client/widgets/deviceselection.h"
#include "core/corecallback.h"

class QAction;
class QDeviceTreeWidget;
class QDialog;
class QMenu;
class QXmlComboBox;
struct IfUnknownObject;

class QServersView : public QViewWidget
{
    Q_OBJECT

public:
    QServersView(KivInterface *shell, const QString &name, LocalSettingsInterface *localSettings,
        GlobalSettingsInterface *globalSettings, const QHash<QString, QVariant> &context,
        QWidget *parent);
    ~QServersView() override;

    QXmlComboBox *devicesBox() const { return m_devices; }
    QDeviceTreeWidget *devicesWidget() const { return m_objects; }

public slots:
    void selectedDeviceChanged(QString device);
    void currentDeviceChanged();
    void refreshDeviceList();
    void onDevicesChanged(IfUnknownObject *object, int flags);
    void contextMenuForItem(QString object);
    void setItemIcon(QString object);
    void setItemShortcut(QString object);

protected:
    virtual QAction *execMenu(QMenu *menu);
    virtual int execDialog(QDialog *dialog);

private:
    void showDevice(const QString &device);

    QXmlComboBox *m_devices = nullptr;
    QDeviceTreeWidget *m_objects = nullptr;
    // Device-list notices, coalesced (one per recorder at a login).
    QDeviceListRefill m_listRefill {[this] { refreshDeviceList(); }};
    QCoreCallback m_callbacks;
};
