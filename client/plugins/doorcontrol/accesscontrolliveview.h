#pragma once

// The view "AccessControlLiveView": the access events (door events of type
// 2) of the server's doors as they happen, one panel each, the newest on top
// and at most 25. It loads the last 12 hours once at construction and then
// follows "DoorEventNotify" of "object.doors.events"; the persons behind the
// events come from the person controller of the plug-in "Persons". Without
// that plug-in no panel is shown. The view keeps no settings.
//
// GUI thread only: notifications are queued onto the shell's task scheduler.

#include "client/shell/consoleservices.h"
#include "core/ifunknown.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <memory>

class GlobalSettingsInterface;
class KivInterface;
class LocalSettingsInterface;
class QAccessControlItemView;
class QCoreCallback;
class QVBoxLayout;
struct IfDeviceInfo;
struct IfMsgBase;
struct IfObjectProxy;
struct QDoorEvent;

class QAccessControlLiveView : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kMaxPanels = 25;
    static constexpr qint64 kRecentMs = 12 * 60 * 60 * 1000;
    static constexpr qint32 kAccessType = 2;

    QAccessControlLiveView(const QString &device, const QConsoleServices &services,
        const QString &name, LocalSettingsInterface *localSettings,
        GlobalSettingsInterface *globalSettings, const QHash<QString, QVariant> &context,
        QWidget *parent);
    ~QAccessControlLiveView() override;

    void addEvent(const QDoorEvent &event);
    // Oldest first.
    const QList<QAccessControlItemView *> &panels() const { return m_panels; }
    bool hasEventsObject() const { return bool(m_events); }

private:
    void loadRecentEvents();
    void onDoorMessage(IfMsgBase *message, int code);

    const QConsoleServices m_services;
    const QHash<QString, QVariant> m_context;
    QIfHolder<IfDeviceInfo> m_device;
    QIfHolder<IfObjectProxy> m_events;
    // The persons plug-in object; its controller is asked for each event.
    QPointer<QObject> m_personsPlugin;
    QVBoxLayout *m_items = nullptr;
    QList<QAccessControlItemView *> m_panels;
    std::unique_ptr<QCoreCallback> m_callbacks;
};
