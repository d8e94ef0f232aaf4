#pragma once

// The usual factories of scheduler item kinds. Each keeps the kind's user
// text, icon and configuration view name (events also their kind), is always
// available and makes items of one class:
//
//     Item(IfApp *app, IfSchedulerTask *task, IfSettings *settings,
//          IfTaskScheduler *scheduler, const QString &itemId)      events
//     Item(Owner *owner, IfSchedulerTask *task, IfSettings *settings,
//          IfTaskScheduler *scheduler, const QString &itemId)      actions
//
// The variants with "1" also dispatch the kind's Set and Get commands (the
// command classes of Q_IO_COMMAND): attach registers both interface ids (the
// Get command as reading only) and commandIds reads taskId and eventId (or
// actionId) from the request. A kind without parameter commands uses the
// plain template. Registered with QSchedulerItemFactory, which owns them.

#include "core/ifmsg.h"
#include "scheduler/ifscheduleritem.h"
#include "scheduler/ifscheduleritemfactory.h"

#include <new>

struct IfApp;

namespace QSchedulerInternal {

// The ids of an item command of class Cmd, whose request names the item in
// the member Member (eventId or actionId).
template <class Cmd, class Ids>
bool readCommandIds(IfCmdBase *command, QString &taskId, QString &itemId)
{
    using If = typename Cmd::InterfaceType;
    if (!command || command->interfaceId() != If::kId)
        return false;
    auto typed = QIfHolder<If>::adopt(qIfCast<If>(command));
    auto *cmd = dynamic_cast<Cmd *>(typed.get());
    if (!cmd)
        return false;
    taskId = cmd->requestRecord().taskId;
    itemId = Ids::itemId(cmd->requestRecord());
    return true;
}

struct EventIds
{
    template <class Req> static QString itemId(const Req &request) { return request.eventId; }
};
struct ActionIds
{
    template <class Req> static QString itemId(const Req &request) { return request.actionId; }
};

template <class SetCmd, class GetCmd, class Ids>
bool readEitherIds(IfCmdBase *command, QString &taskId, QString &itemId)
{
    return readCommandIds<SetCmd, Ids>(command, taskId, itemId)
        || readCommandIds<GetCmd, Ids>(command, taskId, itemId);
}

template <class SetCmd, class GetCmd, class Dispatch>
void attachCommands(IfSchedulerItemFactoryEx *factory, Dispatch *dispatch)
{
    if (!factory)
        return;
    // A second attach, or a kind sharing its commands with another, is
    // refused by the item factory and changes nothing.
    factory->registerHandler(SetCmd::InterfaceType::kId, dispatch);
    factory->registerHandler(GetCmd::InterfaceType::kId, dispatch);
    factory->registerReadingCommand(GetCmd::InterfaceType::kId);
}

} // namespace QSchedulerInternal

template <class Item> class QSchedulerEventFactory : public IfSchedulerEventFactory
{
public:
    QSchedulerEventFactory(
        IfApp *app, const QString &text, const QString &icon, const QString &configView, int kind)
        : m_app(app)
        , m_text(text)
        , m_icon(icon)
        , m_configView(configView)
        , m_kind(kind)
    { }

    bool queryInterface(const QIfId &id, void **out) override
    {
        return qIfQueryOwned<IfUnknownInterface, IfSchedulerCmdDispatch, IfSchedulerEventFactory>(
            this, id, out);
    }
    void deleteThis() override { delete this; }
    bool commandIds(IfCmdBase *, QString &, QString &) override { return false; }
    QString icon() override { return m_icon; }
    QString text() override { return m_text; }
    QString configView() override { return m_configView; }
    int kind() override { return m_kind; }
    void attach(IfSchedulerItemFactoryEx *) override { }
    bool isAvailable() override { return true; }
    IfSchedulerEvent *createEvent(IfSchedulerTask *task, IfSettings *settings,
        IfTaskScheduler *scheduler, const QString &itemId) override
    {
        return new (std::nothrow) Item(m_app, task, settings, scheduler, itemId);
    }
    void detach(IfSchedulerItemFactoryEx *) override { }

protected:
    ~QSchedulerEventFactory() override = default;

private:
    IfApp *m_app;
    const QString m_text;
    const QString m_icon;
    const QString m_configView;
    const int m_kind;
};

template <class Item, class SetCmd, class GetCmd>
class QSchedulerEventFactory1 : public QSchedulerEventFactory<Item>
{
public:
    using QSchedulerEventFactory<Item>::QSchedulerEventFactory;

    bool commandIds(IfCmdBase *command, QString &taskId, QString &itemId) override
    {
        return QSchedulerInternal::readEitherIds<SetCmd, GetCmd, QSchedulerInternal::EventIds>(
            command, taskId, itemId);
    }
    void attach(IfSchedulerItemFactoryEx *factory) override
    {
        QSchedulerInternal::attachCommands<SetCmd, GetCmd>(factory, this);
    }
};

template <class Owner, class Item> class QSchedulerActionFactory : public IfSchedulerActionFactory
{
public:
    QSchedulerActionFactory(
        Owner *owner, const QString &text, const QString &icon, const QString &configView)
        : m_owner(owner)
        , m_text(text)
        , m_icon(icon)
        , m_configView(configView)
    { }

    bool queryInterface(const QIfId &id, void **out) override
    {
        return qIfQueryOwned<IfUnknownInterface, IfSchedulerCmdDispatch, IfSchedulerActionFactory>(
            this, id, out);
    }
    void deleteThis() override { delete this; }
    bool commandIds(IfCmdBase *, QString &, QString &) override { return false; }
    QString icon() override { return m_icon; }
    QString text() override { return m_text; }
    QString configView() override { return m_configView; }
    void attach(IfSchedulerItemFactoryEx *) override { }
    bool isAvailable() override { return true; }
    IfSchedulerAction *createAction(IfSchedulerTask *task, IfSettings *settings,
        IfTaskScheduler *scheduler, const QString &itemId) override
    {
        return new (std::nothrow) Item(m_owner, task, settings, scheduler, itemId);
    }
    void detach(IfSchedulerItemFactoryEx *) override { }

protected:
    ~QSchedulerActionFactory() override = default;

private:
    Owner *m_owner;
    const QString m_text;
    const QString m_icon;
    const QString m_configView;
};

template <class Owner, class Item, class SetCmd, class GetCmd>
class QSchedulerActionFactory1 : public QSchedulerActionFactory<Owner, Item>
{
public:
    using QSchedulerActionFactory<Owner, Item>::QSchedulerActionFactory;

    bool commandIds(IfCmdBase *command, QString &taskId, QString &itemId) override
    {
        return QSchedulerInternal::readEitherIds<SetCmd, GetCmd, QSchedulerInternal::ActionIds>(
            command, taskId, itemId);
    }
    void attach(IfSchedulerItemFactoryEx *factory) override
    {
        QSchedulerInternal::attachCommands<SetCmd, GetCmd>(factory, this);
    }
};
