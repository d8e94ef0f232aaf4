#pragma once

// The scheduler core plug-in of one owner ("tolmarc" in the server, "kiv" in
// the console). Between a log-in and the next log-out it holds the owner's
// tasks, kept in the settings group "scheduler" + owner (dots removed) with
// the key "tasks", and serves them as the object "scheduler" of its owner:
// the eleven task-level commands, and every item's Set and Get command,
// which it passes on to that item.
//
// Access: every command, reading ones included, needs the administrator
// right on the owner's device: a task's items hold programs that an action
// starts on that machine, mail addresses and outputs. Commands without a
// user context (local ones) always pass.
//
// Thread: handlers, tasks and items run on the core task-scheduler thread.
// Tasks are created at load and deleted at unload and exit on that thread
// too (load and unload wait for it when called elsewhere), so no item timer
// or callback runs while its task is deleted. Not from a thread that the
// core task-scheduler thread waits for.

#include "core/functiontask.h"
#include "core/pluginbase.h"
#include "messages/scheduler_messages/schedulermessages.h"

#include <QMap>

class QObjectProxyObserver;
class QSchedulerTask;
struct IfApp;
struct IfDeviceInfo;
struct IfSettings;

class QScheduler final : public QPluginBase
{
public:
    explicit QScheduler(const QString &owner);
    ~QScheduler() override;
    QScheduler(const QScheduler &) = delete;
    QScheduler &operator=(const QScheduler &) = delete;

    bool queryInterface(const QIfId &id, void **out) override;
    void deleteThis() override { delete this; }
    QString name() override;
    bool init(IfUnknownInterface *app, const QString &pluginFolder) override;
    void load() override;
    void unload() override;
    void exit() override;

    // The settings group of the owner's tasks: "scheduler" + owner without dots.
    static QString settingsGroupName(const QString &owner);
    // The next id of an item of the factory in the list of the kind
    // (QSchedulerKind): factory id, ".", the highest number of that kind's
    // ids plus one, at least three digits.
    static QString nextItemId(const QSchedulerTask &task, int kind, const QString &factoryId);

    // The task of the id (null when none), on the core task-scheduler thread.
    QSchedulerTask *task(const QString &id) const { return m_tasks.value(id); }

private:
    // On the core task-scheduler thread: the tasks and the observer's
    // attachment are made and undone there.
    bool loadTasks();
    void attachObserver();
    bool deleteTasks();
    void saveTaskList();
    QSchedulerTask *findTask(const QString &id) const { return m_tasks.value(id); }

    void onGetTasks(int, IfSchedulerGetTasks *command);
    void onGetFactoryList(int, IfSchedulerGetFactoryList *command);
    void onSetTaskItem(int, IfSchedulerSetTaskItem *command);
    void onDelTaskItem(int, IfSchedulerDelTaskItem *command);
    void onGetTaskItem(int, IfSchedulerGetTaskItem *command);
    void onAddEvent(int, IfSchedulerAddEvent *command);
    void onDelEvent(int, IfSchedulerDelEvent *command);
    void onAddCondition(int, IfSchedulerAddCondition *command);
    void onDelCondition(int, IfSchedulerDelCondition *command);
    void onAddAction(int, IfSchedulerAddAction *command);
    void onDelAction(int, IfSchedulerDelAction *command);
    void onItemCommand(int, IfCmdBase *command);

    // Adds an item of the factory to the list of the kind; its id or empty.
    QString addItem(const QString &taskId, const QString &factoryId, int kind);

    const QString m_owner;
    IfApp *m_app = nullptr;
    IfDeviceInfo *m_device = nullptr; // one reference
    QObjectProxyObserver *m_observer = nullptr;
    IfSettings *m_settings = nullptr; // one reference while loaded
    QMap<QString, QSchedulerTask *> m_tasks; // owned
    QCoreFunction m_functions; // on the core task scheduler
};
