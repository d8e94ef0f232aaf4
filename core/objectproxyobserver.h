#pragma once

// The serving side of one object proxy. Attached to the proxy, it takes each
// incoming command, queues it to its owner's task queue and there hands it to
// the handler registered for the command's interface id, after checking the
// handler's access rule against the user context the command carries.
//
// Threads: takeCommand runs on any thread (under the proxy's lock) and only
// queues. Handlers run on the task queue's thread, one delivery per command,
// in arrival order on a single-thread queue; called on that thread, the
// delivery runs at once, but only when the proxy's intake ends, after the
// proxy released its lock (QObjectProxyIntake), so a handler may run commands
// on its own object, publish and detach. Register handlers before attaching;
// attach, detach, publish and destruction belong to the owner's thread (the
// task queue's), and the observer is destroyed only when no delivery can be
// running.

#include "core/coretask.h"
#include "core/ifmsg.h"
#include "core/ifobjectproxy.h"

#include <QHash>
#include <QList>
#include <QMutex>
#include <QString>

// Who may run a handler's commands. With admin set the user must be
// administrator of objectName; otherwise, with an empty secondName, the user
// must have access to objectName (an empty objectName lets everyone in);
// otherwise the user must hold the right (objectName, secondName, number).
//
// Code that serves objects names its rule with one of the three forms below;
// server libraries must (see addHandler).
struct QObjectProxyAccessRule
{
    bool admin = true;
    QString objectName;
    QString secondName;
    int number = -1;

    // Administrators of objectName only.
    static QObjectProxyAccessRule administratorOf(const QString &objectName)
    {
        return {true, objectName, QString(), -1};
    }
    // Every user granted the device objectName (everyone for an empty name).
    static QObjectProxyAccessRule deviceAccess(const QString &objectName)
    {
        return {false, objectName, QString(), -1};
    }
    // Users holding the right (objectName, secondName, number), for example
    // ("tolmarc", "output", 2) for output channel 2 of the device "tolmarc";
    // -1 stands for any channel.
    static QObjectProxyAccessRule right(
        const QString &objectName, const QString &secondName, int number)
    {
        return {false, objectName, secondName, number};
    }
};

class IfObjectProxyObserverHandler
{
public:
    explicit IfObjectProxyObserverHandler(const QObjectProxyAccessRule &rule)
        : m_rule(rule)
    { }
    /** Slot 0. */
    virtual ~IfObjectProxyObserverHandler() = default;
    /** Slot 1: checks access, then runs the owner's method, which owns the
        command's completion; refused commands finish with 4, commands that do
        not answer the handler's interface are cancelled. */
    virtual void handle(int tag, IfMsgBase *command) = 0;

    // A command without a context passes. A context that is not a user
    // rights object (IfUserEx) cannot be checked and is refused.
    bool checkAccess(IfMsgBase *command) const;
    const QObjectProxyAccessRule &rule() const { return m_rule; }

private:
    const QObjectProxyAccessRule m_rule;
};

template <class Owner, class If>
class QObjectProxyObserverHandler final : public IfObjectProxyObserverHandler
{
public:
    using Method = void (Owner::*)(int tag, If *command);

    QObjectProxyObserverHandler(const QObjectProxyAccessRule &rule, Owner *owner, Method method)
        : IfObjectProxyObserverHandler(rule)
        , m_owner(owner)
        , m_method(method)
    { }

    void handle(int tag, IfMsgBase *command) override
    {
        if (!command)
            return;
        if (!checkAccess(command)) {
            command->finish(QCmdResult::PermissionDenied);
            return;
        }
        auto typed = QIfHolder<If>::adopt(qIfCast<If>(command));
        if (typed && m_owner && m_method)
            (m_owner->*m_method)(tag, typed.get());
        else
            command->cancel();
    }

private:
    Owner *m_owner;
    Method m_method;
};

class QObjectProxyObserver : public IfObjectProxyObserver
{
public:
    QObjectProxyObserver(IfTaskQueue *queue, const QString &name, int tag = 0);
    ~QObjectProxyObserver() override;
    QObjectProxyObserver(const QObjectProxyObserver &) = delete;
    QObjectProxyObserver &operator=(const QObjectProxyObserver &) = delete;

    // Registers the owner's method for commands of interface If (IfCmdBase:
    // every command without a handler of its own; IfMsgBase: every command or
    // message left), allowed to administrators of the observer's name. False
    // when If already has a handler.
    // Server libraries are built with TOLMARC_EXPLICIT_ACCESS_RULES, which
    // takes this form away: there every handler names its rule, since what
    // the server calls its default rule (the user is granted the server's
    // device) is not this one.
#ifndef TOLMARC_EXPLICIT_ACCESS_RULES
    template <class Owner, class O, class If>
    bool addHandler(Owner *owner, void (O::*method)(int, If *))
    {
        return addHandler(owner, method, QObjectProxyAccessRule::administratorOf(m_name));
    }
#endif
    // The same with an access rule of the caller's.
    template <class Owner, class O, class If>
    bool addHandler(Owner *owner, void (O::*method)(int, If *), const QObjectProxyAccessRule &rule)
    {
        if (m_handlers.contains(If::kId))
            return false;
        m_handlers.insert(If::kId, new QObjectProxyObserverHandler<O, If>(rule, owner, method));
        return true;
    }

    void takeCommand(IfMsgBase *command) override;
    bool attach(IfObjectProxyService *service) override;
    bool attachPath(IfObjectManager *manager, const QString &path) override;
    // Detaches and cancels every command still waiting (result 3).
    bool detach() override;

    // Publishes the message through the attached proxy; without one the
    // message is cancelled and the result is false.
    bool publish(IfMsgBase *message);

    bool isAttached() const
    {
        return !m_proxy.isNull();
    }
    // The attached object's serving side, or null; borrowed.
    IfObjectProxyService *service() const
    {
        return m_proxy.get();
    }
    QString name() const
    {
        return m_name;
    }
    int tag() const
    {
        return m_tag;
    }

private:
    // The delivery task: deliver, unless it runs at once inside takeCommand.
    void runDelivery();
    void deliver();
    IfObjectProxyObserverHandler *handlerFor(IfMsgBase *command) const;

    QMutex m_lock; // guards m_waiting
    const int m_tag;
    const QString m_name;
    QCoreTask m_delivery;
    QHash<QIfId, IfObjectProxyObserverHandler *> m_handlers;
    QList<IfMsgBase *> m_waiting; // one reference each
    QIfHolder<IfObjectProxyService> m_proxy;
};
