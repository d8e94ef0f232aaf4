#pragma once

// One task of the scheduler plug-in: a named set of events, conditions and
// actions with an enabled flag, kept in its own settings group (keys "name",
// "enabled", "events", "conditions", "actions"; each item in the child group
// of its id). It runs while it is enabled, every condition holds and at
// least one event holds: entering that state starts every action, leaving it
// stops them, and each firing of an event while the task is enabled and its
// conditions hold triggers every action.
//
// An item whose kind cannot be made at load (its plug-in is missing) keeps
// its id in the lists and its settings, so it comes back once its kind is
// registered again.
//
// Ownership: owns its items (deleted through deleteThis) and holds one
// reference to its settings group. Thread: the core task-scheduler thread,
// on which its items run their timers and callbacks. No lock.

#include "scheduler/ifscheduleritem.h"

#include <QMap>
#include <QStringList>

class QDomElement;
struct IfApp;
struct IfSettings;

class QSchedulerTask final : public IfSchedulerTask
{
public:
    // Loads the task from the group (the application gives the item factory
    // and the task scheduler of the items), then evaluates its state.
    QSchedulerTask(IfApp *app, IfSettings *settings, const QString &id);
    // Stops a running task, then deletes its events, conditions and actions.
    ~QSchedulerTask() override;
    QSchedulerTask(const QSchedulerTask &) = delete;
    QSchedulerTask &operator=(const QSchedulerTask &) = delete;

    QString taskId() override { return m_id; }
    QString name() override { return m_name; }
    QSchedulerParameters parameters() override;
    void fireEvent(IfSchedulerEvent *event, const QSchedulerValues &values) override;
    void update(IfSchedulerEvent *event) override;

    void load();
    void save();

    void setName(const QString &name) { m_name = name; }
    bool isEnabled() const { return m_enabled; }
    bool isRunning() const { return m_running; }
    // Nothing when unchanged; else sets, saves and evaluates.
    void setEnabled(bool enabled);

    // False for a null item or an id the list holds; else the task owns the
    // item and saves (and, for events and conditions, evaluates).
    bool addEvent(IfSchedulerEvent *event);
    bool addCondition(IfSchedulerEvent *condition);
    bool addAction(IfSchedulerAction *action);
    // False when the list has no such item; else deletes it (an action of a
    // running task is stopped first), removes its settings group and saves.
    bool removeEvent(const QString &itemId);
    bool removeCondition(const QString &itemId);
    bool removeAction(const QString &itemId);

    IfSchedulerEvent *findEvent(const QString &itemId) const { return m_events.value(itemId); }
    IfSchedulerEvent *findCondition(const QString &itemId) const
    {
        return m_conditions.value(itemId);
    }
    IfSchedulerAction *findAction(const QString &itemId) const { return m_actions.value(itemId); }

    // The ids of one list (QSchedulerKind), the items that could not be made
    // included, ascending.
    QStringList itemIds(int kind) const;
    int eventCount() const { return m_events.size(); }

    // Appends one "item" (text, icon = object = the item id) per item of the
    // kind's list.
    void writeItems(int kind, QDomElement &element);

private:
    void evaluate();
    bool shouldRun() const;
    bool removeItemSettings(const QString &itemId);

    IfApp *const m_app;
    IfSettings *m_settings; // one reference
    const QString m_id;
    QString m_name;
    bool m_enabled = true;
    bool m_running = false;
    QMap<QString, IfSchedulerEvent *> m_events;
    QMap<QString, IfSchedulerEvent *> m_conditions;
    QMap<QString, IfSchedulerAction *> m_actions;
    // Ids of the lists whose kind could not be made at load.
    QStringList m_missingEvents;
    QStringList m_missingConditions;
    QStringList m_missingActions;
};
