#pragma once

// The view "ServersView": the console's devices in a list and the objects of
// the chosen one in a tree, draggable onto layouts and tool areas. The list
// follows and sets the console's current device; an administrator may change
// an object's icon and assign a keyboard shortcut to an object with an action.
//
// GUI thread only.

#include "client/shell/consoleservices.h"
#include "client/shell/viewwidget.h"
#include "client/widgets/deviceselection.h"

#include <memory>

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
    QServersView(const QConsoleServices &services, const QString &name,
        LocalSettingsInterface *localSettings, GlobalSettingsInterface *globalSettings,
        const QHash<QString, QVariant> &context, QWidget *parent);
    ~QServersView() override;

    QXmlComboBox *devicesBox() const { return m_devices; }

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
    bool hasAction(const QString &object) const;

    const QConsoleServices m_services;
    QXmlComboBox *m_devices = nullptr;
    QDeviceTreeWidget *m_objects = nullptr;
    // Last: ends the subscription before the widgets go.
    std::unique_ptr<QDeviceSelector> m_selector;
};
