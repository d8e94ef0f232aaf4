#pragma once

// The view "DoorListView": the server's doors with their mode, alarm state,
// physical state and last access, kept up to date from the door objects that
// the door event listener serves. A double click shows the door's camera or
// layout, a press drags the door, and the context menu assigns a camera or a
// grid layout to the door ("DoorSetLayout") and holds the door's action
// menu. With the context value "configOnly" it is a plain list: no action
// menu, no drag, nothing shown.
//
// A door's row is found by its index; a column is widened when a text grows
// beyond it, not measured again over all rows.
//
// GUI thread only: notifications are queued onto the shell's task scheduler.

#include "client/shell/consoleservices.h"
#include "core/ifunknown.h"

#include <QBitArray>
#include <QHash>
#include <QVariant>
#include <QWidget>

#include <memory>

class GlobalSettingsInterface;
class KivInterface;
class LocalSettingsInterface;
class QCoreCallback;
class QTreeWidget;
class QTreeWidgetItem;
struct IfDeviceInfo;
struct IfDoor;

class QDoorListView : public QWidget
{
    Q_OBJECT

public:
    enum Column { NameColumn, ModeColumn, AlarmColumn, PhysicalColumn, AccessColumn };

    QDoorListView(const QString &owner, const QConsoleServices &services, const QString &name,
        LocalSettingsInterface *localSettings, GlobalSettingsInterface *globalSettings,
        const QHash<QString, QVariant> &context, QWidget *parent);
    ~QDoorListView() override;

    QTreeWidget *tree() const { return m_tree; }
    bool isConfigOnly() const { return m_configOnly; }
    QTreeWidgetItem *row(int index) const { return m_rows.value(index); }

    // The icon names of a door's columns 2, 3 and 4.
    static QString alarmIcon(int alarm, int physical);
    static QString physicalIcon(int alarm, int physical);
    static QString accessIcon(int access);

    // Sends "DoorSetLayout" for the door and, when it succeeded, shows it.
    bool setDoorLayout(int index, const QString &object);
    // Shows the camera or layout in the view's window.
    void showObject(const QString &object);

public slots:
    void contextMenuRequested(const QPoint &pos);
    void onItemPressed(QTreeWidgetItem *item, int column);
    void onItemDoubleClicked(QTreeWidgetItem *item, int column);

private:
    void rebuild();
    void onDoorChanged(int column, int index);
    void onNameChanged(int index) { onDoorChanged(NameColumn, index); }
    void onModeChanged(int index) { onDoorChanged(ModeColumn, index); }
    void onAlarmChanged(int index) { onDoorChanged(AlarmColumn, index); }
    void onPhysicalChanged(int index) { onDoorChanged(PhysicalColumn, index); }
    void onAccessChanged(int index) { onDoorChanged(AccessColumn, index); }
    QString columnText(IfDoor *door, int column) const;
    void setIcons(QTreeWidgetItem *item, IfDoor *door);

    const QConsoleServices m_services;
    const QHash<QString, QVariant> m_context;
    bool m_configOnly = false;
    QTreeWidget *m_tree = nullptr;
    QIfHolder<IfDeviceInfo> m_device;
    QBitArray m_mask;
    bool m_shown = false;
    QHash<int, QIfHolder<IfDoor>> m_doors;
    QHash<int, QTreeWidgetItem *> m_rows;
    std::unique_ptr<QCoreCallback> m_deviceCallbacks;
    std::unique_ptr<QCoreCallback> m_doorCallbacks;
};
