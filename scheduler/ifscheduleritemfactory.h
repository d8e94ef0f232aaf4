#pragma once

// The application's registry of scheduler item kinds and the factory
// interfaces that each kind implements. The item factory lists the kinds by
// category for the configuration client, makes items by factory id and
// tells, for an item's Set or Get command, which task and item it addresses.
//
// Ownership: the item factory owns every factory registered with it and
// deletes it with deleteThis; a refused factory stays with the caller. The
// dispatchers registered with registerHandler are not owned (they are the
// registered factories).
// Thread: any; the item factory guards itself with a recursive mutex that it
// holds while a factory makes an item or a dispatcher reads a command.

#include "core/ifunknown.h"

#include <QString>

class QDomNode;
struct IfCmdBase;
struct IfSchedulerAction;
struct IfSchedulerEvent;
struct IfSchedulerItemFactoryEx;
struct IfSchedulerTask;
struct IfSettings;
struct IfTaskScheduler;

// Item kinds: the mask bits of the lists.
namespace QSchedulerKind {
enum : int { Event = 1, Condition = 2, Action = 4 };
}

struct IfSchedulerCmdDispatch : IfUnknownDeleteable
{
    Q_IF_ID("{7FC0AD25-FAE3-4645-9121-0D9F008F32BE}")

    /** Slot 2: true, with the ids the command addresses, when it is one of
        this kind's Set or Get commands and provides that interface. */
    virtual bool commandIds(IfCmdBase *command, QString &taskId, QString &itemId) = 0;
};

struct IfSchedulerEventFactory : IfSchedulerCmdDispatch
{
    Q_IF_ID("{570EECD7-B7DD-4395-BB19-771AE9ACE984}")

    /** Slot 3. */
    virtual QString icon() = 0;
    /** Slot 4. */
    virtual QString text() = 0;
    /** Slot 5: the name of the kind's configuration view in the client. */
    virtual QString configView() = 0;
    /** Slot 6: QSchedulerKind::Event or QSchedulerKind::Condition. */
    virtual int kind() = 0;
    /** Slot 7: registers the dispatchers of the kind's Set and Get commands. */
    virtual void attach(IfSchedulerItemFactoryEx *factory) = 0;
    /** Slot 8: whether the kind is offered in the lists. */
    virtual bool isAvailable() = 0;
    /** Slot 9: a new item (owned by the caller) or null. */
    virtual IfSchedulerEvent *createEvent(IfSchedulerTask *task, IfSettings *settings,
        IfTaskScheduler *scheduler, const QString &itemId)
        = 0;
    /** Slot 10. */
    virtual void detach(IfSchedulerItemFactoryEx *factory) = 0;
};

// Every action factory serves QSchedulerKind::Action.
struct IfSchedulerActionFactory : IfSchedulerCmdDispatch
{
    Q_IF_ID("{B97B274A-B487-4596-BE85-68867C3847C6}")

    /** Slot 3. */
    virtual QString icon() = 0;
    /** Slot 4. */
    virtual QString text() = 0;
    /** Slot 5. */
    virtual QString configView() = 0;
    /** Slot 6. */
    virtual void attach(IfSchedulerItemFactoryEx *factory) = 0;
    /** Slot 7. */
    virtual bool isAvailable() = 0;
    /** Slot 8: a new action (owned by the caller) or null. */
    virtual IfSchedulerAction *createAction(IfSchedulerTask *task, IfSettings *settings,
        IfTaskScheduler *scheduler, const QString &itemId)
        = 0;
    /** Slot 9. */
    virtual void detach(IfSchedulerItemFactoryEx *factory) = 0;
};

// The item factory as the programs, the plug-ins and the scheduler see it
// (IfApp::schedulerItemFactory). Owned by the application object.
struct IfSchedulerItemFactory : IfUnknownInterface
{
    Q_IF_ID("{76CAFA2F-8349-4500-BBDE-9976B5112607}")

    /** Slot 1: false when the category exists. */
    virtual bool addCategory(const QString &categoryId, const QString &text) = 0;
    /** Slot 2: false when the id is taken or the (non-empty) category does
        not exist; on true the item factory owns the factory. A factory with
        an empty category makes items but is never listed. */
    virtual bool registerEventFactory(
        const QString &categoryId, const QString &factoryId, IfSchedulerEventFactory *factory)
        = 0;
    /** Slot 3: the same for actions; event and action ids are separate. */
    virtual bool registerActionFactory(
        const QString &categoryId, const QString &factoryId, IfSchedulerActionFactory *factory)
        = 0;
    /** Slot 4: appends to the parent a copy of each category (all, or the one
        of the filter) with its available kinds of the mask; categories
        without such kinds are left out. True when the parent is a node. */
    virtual bool fillFactoryList(QDomNode &parent, const QString &categoryFilter, int kindMask) = 0;
    /** Slot 5: null for an id that is no action factory. */
    virtual IfSchedulerAction *createAction(const QString &factoryId, IfSchedulerTask *task,
        IfSettings *settings, IfTaskScheduler *scheduler, const QString &itemId)
        = 0;
    /** Slot 6: null for an id that is no event factory; the kind plays no part. */
    virtual IfSchedulerEvent *createEvent(const QString &factoryId, IfSchedulerTask *task,
        IfSettings *settings, IfTaskScheduler *scheduler, const QString &itemId)
        = 0;
    /** Slot 7: the task and item an item command addresses; false when no
        dispatcher claims the command. */
    virtual bool handleCommand(IfCmdBase *command, QString &taskId, QString &itemId) = 0;
    /** Slot 8: whether the command only reads an item's parameters (its
        dispatcher marked it so); every other item command changes an item. */
    virtual bool isReadingCommand(IfCmdBase *command) = 0;
};

// The registration side the factories see in attach and detach.
struct IfSchedulerItemFactoryEx : IfUnknownInterface
{
    Q_IF_ID("{9897DA09-83E2-4A10-A85E-11F97A00777A}")

    /** Slot 1: false when the id has a dispatcher already (the first stays). */
    virtual bool registerHandler(const QIfId &interfaceId, IfSchedulerCmdDispatch *dispatch) = 0;
    /** Slot 2: marks the commands of the id as reading only (Get commands);
        they then need no administrator right. */
    virtual void registerReadingCommand(const QIfId &interfaceId) = 0;
};
