#pragma once

// The recorder stand-in's task scheduler: the object "scheduler..<dvrId>"
// (also reached as "object.scheduler"), whose page "SchedulerConfigView"
// the console's task editor opens. It keeps tasks of events, conditions and
// actions; the item kinds are those the recorder's object groups add
// (addKind), and each group serves the Get and Set commands of its items
// (addItemCommands): a Set stores the request's bytes with the item, a Get
// hands them back to the group, which answers.
//
// When something happens that an event kind stands for, its group calls
// fire: every enabled task with an event of that kind whose stored settings
// match runs its actions (each action kind's run, with the action's stored
// settings), with a log line per task run.
//
// The tasks are kept in the settings file (group "scheduler", one JSON
// value), written after each change. Bounds: kMaxTasks tasks, kMaxItems
// items per task, kMaxItemBytes bytes of settings per item; beyond them a
// command is refused with 2.
//
// Thread: the server's thread.

#include "recorder/recorderobjects.h"

#include <QHash>
#include <QList>
#include <QStringList>

#include <functional>
#include <map>

class QRecorderScheduler : public IfRecorderObjectGroup
{
public:
    static constexpr int kMaxTasks = 256;
    static constexpr int kMaxItems = 64;
    static constexpr int kMaxItemBytes = 65536;

    enum Kind { Event = 1, Condition = 2, Action = 4 };

    struct ItemKind
    {
        QString factoryId; // no "." in it: an item id is factoryId "." number
        int kind = Event;
        QString config; // the console's view that edits an item of this kind
        QString text;
        QString icon;
        QString category; // the factory list's category, e.g. "pos"
        QString categoryText;
    };

    // stored: the bytes of the item's last Set request (empty before one).
    using GetItem = std::function<QRecorderAnswer(
        const QString &taskId, const QString &itemId, const QByteArray &stored)>;
    using RunAction = std::function<void(const QByteArray &stored)>;
    using Matches = std::function<bool(const QByteArray &stored)>;
    using LogCallback = std::function<void(const QString &)>;

    // stateFile: the settings file that keeps the tasks; empty keeps them
    // in memory only.
    QRecorderScheduler(const QString &stateFile, LogCallback log);

    void addKind(const ItemKind &kind, RunAction run = RunAction());
    // The Get and Set commands of items; their requests begin with the task
    // id and the item id.
    void addItemCommands(const QIfId &getType, const QIfId &setType, GetItem get);
    // Runs the tasks whose event of the factory matches; the number of
    // tasks run.
    int fire(const QString &factoryId, const Matches &matches);

    static bool isSchedulerObject(const QString &object);

    bool request(const QRecorderRequest &request, QRecorderAnswer *answer) override;
    QString configItems() const override;

private:
    struct Item
    {
        QString id;
        QByteArray stored;
    };
    struct Task
    {
        QString name;
        bool enabled = false;
        QList<Item> items[3]; // events, conditions, actions
    };

    QRecorderAnswer taskCommand(const QRecorderRequest &request, bool *taken);
    QString factoryList(int kind) const;
    QString itemDocument(const Task &task, int list) const;
    QString addItem(const QString &taskId, const QString &factoryId, int kind);
    bool removeItem(const QString &taskId, const QString &itemId, int kind);
    Item *findItem(const QString &taskId, const QString &itemId);
    void load();
    void save() const;

    QString m_stateFile;
    LogCallback m_log;
    QList<ItemKind> m_kinds;
    QHash<QString, RunAction> m_runs;
    struct ItemCommand
    {
        bool set = false;
        GetItem get;
    };
    QHash<QIfId, ItemCommand> m_itemCommands;
    std::map<QString, Task> m_tasks;
};
