/*
 * Lets a test run scheduler client code against state it can fill and inspect directly. A command
 * goes from the served object's callback to handle(), which logs it and lets run() choose the
 * answer by type name; the outcome becomes the command's result. Adding, deleting and setting
 * change the same public lists that the get commands read, so a later read shows the earlier
 * changes. A test may also edit these fields itself between commands.
 */
#pragma once

// A scheduler object served in the test process: tasks with their item lists
// in memory, the factory documents of a few item types, and the item
// parameter commands answered by handlers the test sets per type name. Every
// command's type name is recorded.

#include "messages/scheduler_messages/schedulermessages.h"
#include "tests/support/media/servedobject.h"

#include "core/ifapp.h"
#include "core/ifmsg.h"
#include "framework/cmd.h"

#include <QHash>
#include <QMap>
#include <QStringList>

#include <functional>

namespace tolmarc::test {

class FakeScheduler
{
public:
    // Answers an item command: fills the response or reads the request;
    // false fails the command.
    using ItemHandler = std::function<bool(IfCmd *command)>;

    // The callback holds this object's address, so the fake has to stay where it was built.
    FakeScheduler(IfApp *app, const QString &path)
        : m_object(app, path, [this](IfMsgBase *command) { handle(command); })
    {
        registerSchedulerMessages(app->ioManager());
    }

    QList<QSchedulerTaskInfo> tasks;
    // Per task id: the item ids of events (0), conditions (1) and actions (2).
    QHash<QString, QStringList> items[3];
    QList<QSchedulerParamItem> parameters;
    // Indexed like items: events, conditions, actions. Besides a complete entry, the events
    // document holds one without a config attribute and one whose config is "NoSuchForm".
    QString factory[3] = {"<item><item text=\"Devices\">"
                          "<item text=\"Output\" object=\"SchedulerOutputEvent\" "
                          "config=\"SchedulerOutputEventConfig\"/>"
                          "<item text=\"Plain\" object=\"PlainEvent\"/>"
                          "<item text=\"Unbound\" object=\"UnboundEvent\" config=\"NoSuchForm\"/>"
                          "</item></item>",
        "<item><item text=\"Time\">"
        "<item text=\"Dates\" object=\"SchedulerDatesCondition\" "
        "config=\"SchedulerDatesEventConfig\"/>"
        "</item></item>",
        "<item><item text=\"Devices\">"
        "<item text=\"Program\" object=\"SchedulerStartProgram\" "
        "config=\"SchedulerStartProgramActionConfig\"/>"
        "</item></item>"};
    // Consulted only for types that run() does not answer itself, so an entry for
    // "SchedulerGetTasks" would never be called.
    QHash<QString, ItemHandler> handlers;
    // In order of arrival, failed commands included, because handle() appends before it answers.
    QStringList received;
    // Type names whose commands fail.
    QStringList failing;
    QSchedulerTaskInfo lastSetTask;

    ServedObject &object() { return m_object; }
    int count(const QString &type) const { return received.count(type); }

private:
    static QString listDocument(const QStringList &ids)
    {
        QString text = QStringLiteral("<item>");
        for (const QString &id : ids)
            text += QStringLiteral("<item text=\"%1\" object=\"%1\"/>").arg(id);
        return text + QStringLiteral("</item>");
    }

    int taskIndex(const QString &id) const
    {
        for (int i = 0; i < tasks.size(); ++i)
            if (tasks.at(i).id == id)
                return i;
        return -1;
    }

    // The response names its id field differently for each kind of item, so the caller passes the
    // member to fill.
    template <class Add> bool addItem(IfCmd *command, int kind, QString Add::Response::*field)
    {
        auto *request = qCmdRequest<Add>(command);
        // Checked before the list is touched, since operator[] below would create one for an
        // unknown task.
        if (taskIndex(request->taskId) < 0)
            return false;
        QStringList &list = items[kind][request->taskId];
        // The number is the list's length plus one in three digits, whatever the factory: with
        // only "PlainEvent.001" present, adding "UnboundEvent" gives "UnboundEvent.002".
        const QString id = request->factoryId
            + QStringLiteral(".%1").arg(list.size() + 1, 3, 10, QLatin1Char('0'));
        list.append(id);
        qCmdResponse<Add>(command)->*field = id;
        return true;
    }

    template <class Del> bool delItem(IfCmd *command, int kind, QString Del::Request::*field)
    {
        auto *request = qCmdRequest<Del>(command);
        // An unknown task gets an empty list here, from which nothing is removed, so the command
        // fails just as it does for an unknown item id.
        return items[kind][request->taskId].removeAll(request->*field) > 0;
    }

    bool run(const QString &type, IfCmd *command)
    {
        if (type == "SchedulerGetTasks") {
            qCmdResponse<QSchedulerGetTasks>(command)->taskList = tasks;
            return true;
        }
        if (type == "SchedulerGetFactoryList") {
            auto *response = qCmdResponse<QSchedulerGetFactoryList>(command);
            response->events = factory[0];
            response->conditions = factory[1];
            response->actions = factory[2];
            return true;
        }
        if (type == "SchedulerSetTaskItem") {
            lastSetTask = qCmdRequest<QSchedulerSetTaskItem>(command)->info;
            // A known id replaces the task in its place and an unknown one is appended, so an edit
            // does not reorder the list.
            const int index = taskIndex(lastSetTask.id);
            if (index < 0)
                tasks.append(lastSetTask);
            else
                tasks[index] = lastSetTask;
            return true;
        }
        if (type == "SchedulerDelTaskItem") {
            const int index = taskIndex(qCmdRequest<QSchedulerDelTaskItem>(command)->id);
            if (index < 0)
                return false;
            tasks.removeAt(index);
            return true;
        }
        if (type == "SchedulerGetTaskItem") {
            const QString id = qCmdRequest<QSchedulerGetTaskItem>(command)->id;
            if (taskIndex(id) < 0)
                return false;
            auto *response = qCmdResponse<QSchedulerGetTaskItem>(command);
            response->events = listDocument(items[0].value(id));
            response->conditions = listDocument(items[1].value(id));
            response->actions = listDocument(items[2].value(id));
            response->paramList = parameters;
            return true;
        }
        if (type == "SchedulerAddEvent")
            return addItem<QSchedulerAddEvent>(command, 0, &QSchedulerAddEventRes::eventId);
        if (type == "SchedulerAddCondition")
            return addItem<QSchedulerAddCondition>(
                command, 1, &QSchedulerAddConditionRes::conditionId);
        if (type == "SchedulerAddAction")
            return addItem<QSchedulerAddAction>(command, 2, &QSchedulerAddActionRes::actionId);
        if (type == "SchedulerDelEvent")
            return delItem<QSchedulerDelEvent>(command, 0, &QSchedulerDelEventReq::eventId);
        if (type == "SchedulerDelCondition")
            return delItem<QSchedulerDelCondition>(
                command, 1, &QSchedulerDelConditionReq::conditionId);
        if (type == "SchedulerDelAction")
            return delItem<QSchedulerDelAction>(command, 2, &QSchedulerDelActionReq::actionId);
        // A type without an entry yields an empty function, which the next line turns into a
        // failed command.
        const ItemHandler handler = handlers.value(type);
        return handler && handler(command);
    }

    void handle(IfMsgBase *message)
    {
        const QString type = message->typeName();
        received.append(type);
        auto *command = static_cast<IfCmd *>(message);
        // The failing list is tested first, so a command named there changes no task or item and
        // calls no handler.
        message->setResult(!failing.contains(type) && run(type, command));
    }

    // Declared last, so that it is built after the fields its callback uses and destroyed before
    // them.
    ServedObject m_object;
};

} // namespace tolmarc::test
