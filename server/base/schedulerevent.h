#pragma once

// What the server's scheduler events have alike: the application, task,
// settings group and id they are made with, the answers every one of them
// gives the same way, reading and storing their settings, and listening to
// the messages of one object. The callbacks run on the task scheduler the
// item was given, else at once on the publishing thread.
//
// Threads: made, configured and subscribed on the scheduler's thread. A
// derived item calls unsubscribe() in its own destructor, before its members
// go, since a delivery may be under way on another thread.

#include "core/corecallback.h"
#include "core/ifmsg.h"
#include "core/ifobjectproxy.h"
#include "core/ifsettings.h"
#include "core/ifunknown.h"

#include "scheduler/ifscheduleritem.h"

#include <QString>
#include <QVariant>

#include <QVector>

#include <utility>

struct IfApp;
struct IfSchedulerActionFactory;
struct IfSchedulerEventFactory;
struct IfSchedulerItemFactory;
struct IfTaskScheduler;

class QServerSchedulerEvent : public IfSchedulerEvent
{
public:
    QServerSchedulerEvent(const QServerSchedulerEvent &) = delete;
    QServerSchedulerEvent &operator=(const QServerSchedulerEvent &) = delete;

    bool queryInterface(const QIfId &id, void **out) override;
    void deleteThis() override { delete this; }
    QString itemId() override { return m_id; }
    bool isActive() override { return false; }

    bool isSubscribed() const { return bool(m_events); }

protected:
    QServerSchedulerEvent(IfApp *app, IfSchedulerTask *task, IfSettings *settings,
        IfTaskScheduler *scheduler, const QString &itemId);
    ~QServerSchedulerEvent() override;

    // Listens to the messages of the object at the path, after dropping an
    // earlier subscription; not at all when there is no such object.
    template <class Item>
    void subscribe(const QString &path, Item *item, void (Item::*onMessage)(IfUnknownObject *, int))
    {
        unsubscribe();
        m_events = object(path);
        if (m_events)
            m_callbacks.connect(m_events->messageNotify(), item, onMessage);
    }
    void unsubscribe();
    // The object at the path; null without an object manager or object.
    QIfHolder<IfObjectProxy> object(const QString &path) const;

    // The value of the key in the item's settings, else the fallback.
    QVariant setting(const char *key, const QVariant &fallback) const;
    // Stores the values in the item's settings in their order and syncs;
    // nothing without settings.
    using QSettingValues = QVector<std::pair<const char *, QVariant>>;
    void storeSettings(const QSettingValues &values);

    IfApp *const m_app;
    IfSchedulerTask *const m_task;
    const QIfHolder<IfSettings> m_settings;
    const QString m_id;

private:
    QIfHolder<IfObjectProxy> m_events;
    QCoreCallback m_callbacks; // last: disconnects first
};

// The command as its class when it is of that type, else null.
template <class Cmd> Cmd *schedulerCommandAs(IfCmdBase *command)
{
    if (!command || command->interfaceId() != Cmd::InterfaceType::kId)
        return nullptr;
    return dynamic_cast<Cmd *>(command);
}

// The application's item factory once it knows the category with its
// display text; null without one.
IfSchedulerItemFactory *schedulerCategory(IfApp *app, const QString &category, const QString &text);
// Registers the kind's factory with the item factory under the category;
// deletes it when the item factory refuses it.
void registerSchedulerEvent(IfSchedulerItemFactory *factory, const QString &category,
    const QString &kind, IfSchedulerEventFactory *event);
void registerSchedulerAction(IfSchedulerItemFactory *factory, const QString &category,
    const QString &kind, IfSchedulerActionFactory *action);
