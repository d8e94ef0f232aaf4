#pragma once

// The view "DoorLiveView": the server's door events as they arrive, at most
// 200 rows, the newest at the bottom. On opening it loads the events of the
// last five minutes, then follows "DoorEventNotify" of "object.doors.events";
// list and layout notifications are not shown. The person behind an event
// shows in the persons plug-in's person view below the list; a double click
// shows the door's layout in the archive page of the next window and seeks
// archive player 0 to the event's time. The view keeps no settings.
//
// GUI thread only: notifications are queued onto the shell's task scheduler.

#include "client/shell/consoleservices.h"
#include "core/ifunknown.h"

#include <QHash>
#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <memory>

class GlobalSettingsInterface;
class KivInterface;
class LocalSettingsInterface;
class PersonViewInterface;
class QCoreCallback;
class QTreeWidget;
class QTreeWidgetItem;
struct IfDeviceInfo;
struct IfMsgBase;
struct IfObjectProxy;
struct QDoorEvent;

class QDoorEventLiveView : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kMaxRows = 200;
    static constexpr qint64 kRecentMs = 5 * 60 * 1000;

    QDoorEventLiveView(const QString &owner, const QConsoleServices &services, const QString &name,
        LocalSettingsInterface *localSettings, GlobalSettingsInterface *globalSettings,
        const QHash<QString, QVariant> &context, QWidget *parent);
    ~QDoorEventLiveView() override;

    void addEvent(const QDoorEvent &event);
    QTreeWidget *tree() const { return m_tree; }
    // The persons plug-in's person view, or null without that plug-in.
    QWidget *personView() const { return m_personWidget; }
    bool hasEventsObject() const { return bool(m_events); }

public slots:
    void onItemClicked(QTreeWidgetItem *item, int column);
    void onItemDoubleClicked(QTreeWidgetItem *item, int column);
    void onPersonListChanged();

private:
    void loadRecentEvents();
    void onDoorMessage(IfMsgBase *message, int code);
    void showPersonOf(qint64 userId);

    const QConsoleServices m_services;
    const QHash<QString, QVariant> m_context;
    QTreeWidget *m_tree = nullptr;
    QIfHolder<IfDeviceInfo> m_device;
    QIfHolder<IfObjectProxy> m_events;
    QPointer<QObject> m_personsPlugin;
    QPointer<QWidget> m_personWidget;
    PersonViewInterface *m_personView = nullptr;
    std::unique_ptr<QCoreCallback> m_callbacks;
};
