#pragma once

// The view "ToolboxView", the tool window "User Interface Toolbox": the
// administrator's palette with the tabs Layouts (the layout manager view),
// Servers (the console's devices and the objects of the chosen one, and the
// buttons that add and remove video servers), Views and Actions (what may be
// dragged onto layouts, tool areas and e-maps). Outside administrator mode
// only the Layouts tab shows and nothing can be dragged from its lists. The
// only state it keeps is its window geometry ("geometry" of its local group).
//
// Device-manager notifications come from any thread and reach the view as
// tasks of the shell's GUI task scheduler.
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
class QTabWidgetEx;
class QToolButton;
class QVBoxLayout;
class QXmlComboBox;
class QXmlTreeWidget;
struct IfUnknownObject;

class QToolboxView : public QViewWidget
{
    Q_OBJECT

public:
    QToolboxView(const QConsoleServices &services, const QString &name,
        LocalSettingsInterface *localSettings, GlobalSettingsInterface *globalSettings,
        const QHash<QString, QVariant> &context, QWidget *parent);
    ~QToolboxView() override;

    QXmlComboBox *devicesBox() const { return m_devices; }
    QWidget *layoutManagerView() const { return m_layoutManager; }

public slots:
    void setDragEnabled(bool enabled);
    void setDeviceInfo(QString device);
    void initLayouts();
    void refreshViewList();
    void refreshActionList();
    void refreshDeviceList();
    void onDevicesChanged(IfUnknownObject *object, int flags);
    void contextMenuForItem(QString object);
    void changeItemIcon(QString object);
    void onLoginChanged(bool enabled);
    void addServer();
    void delServer();

protected:
    // The modal loops of the menu and dialogs: the chosen action (null for
    // none) and the dialog's result.
    virtual QAction *execMenu(QMenu *menu);
    virtual int execDialog(QDialog *dialog);
    bool sendDelServer(const QString &id);

private:
    bool isAdministrator() const;

    const QConsoleServices m_services;
    QTabWidgetEx *m_tabs = nullptr;
    QVBoxLayout *m_layoutsLayout = nullptr;
    QWidget *m_layoutManager = nullptr;
    QXmlComboBox *m_devices = nullptr;
    QDeviceTreeWidget *m_objects = nullptr;
    QXmlTreeWidget *m_views = nullptr;
    QXmlTreeWidget *m_actions = nullptr;
    QToolButton *m_addServer = nullptr;
    QToolButton *m_delServer = nullptr;
    // Last: ends the subscription before anything above goes.
    std::unique_ptr<QDeviceSelector> m_selector;
};
