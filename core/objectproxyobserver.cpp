#include "core/objectproxyobserver.h"

#include "core/ifobjectmanager.h"
#include "core/ifuserex.h"

#include <QMutexLocker>

bool IfObjectProxyObserverHandler::checkAccess(IfMsgBase *command) const
{
    IfUnknownObject *context = command->context();
    if (!context)
        return true;
    auto user = QIfHolder<IfUserEx>::adopt(qIfCast<IfUserEx>(context));
    if (!user)
        return false;
    if (m_rule.admin)
        return user->isAdmin(m_rule.objectName);
    if (m_rule.secondName.isEmpty())
        return m_rule.objectName.isEmpty() || user->hasAccess(m_rule.objectName);
    return user->hasRight(m_rule.objectName, m_rule.secondName, m_rule.number);
}

namespace {
thread_local QObjectProxyIntake *t_intake = nullptr;
} // namespace

QObjectProxyIntake::QObjectProxyIntake()
    : m_outer(t_intake)
{
    t_intake = this;
}

QObjectProxyIntake::~QObjectProxyIntake()
{
    // Not current any more: what the deliveries hand over needs intakes of
    // its own.
    t_intake = m_outer;
    const QList<IfTask *> deferred = m_deferred;
    m_deferred.clear();
    for (IfTask *delivery : deferred) {
        delivery->run();
        delivery->release();
    }
}

QObjectProxyIntake *QObjectProxyIntake::current()
{
    return t_intake;
}

void QObjectProxyIntake::defer(IfTask *delivery)
{
    if (!delivery)
        return;
    delivery->addRef();
    m_deferred.append(delivery);
}

QObjectProxyObserver::QObjectProxyObserver(IfTaskQueue *queue, const QString &name, int tag)
    : m_tag(tag)
    , m_name(name)
    , m_delivery(queue)
{
    m_delivery.set(this, &QObjectProxyObserver::runDelivery);
}

QObjectProxyObserver::~QObjectProxyObserver()
{
    // Let go of the proxy first: its detach waits for an intake in progress,
    // which may still hand the delivery task to the queue.
    detach();
    m_delivery.cancel();
    qDeleteAll(m_handlers);
    m_handlers.clear();
    m_proxy = nullptr;
    QList<IfMsgBase *> waiting;
    {
        QMutexLocker locker(&m_lock);
        waiting.swap(m_waiting);
    }
    for (IfMsgBase *command : waiting)
        command->release();
}

void QObjectProxyObserver::takeCommand(IfMsgBase *command)
{
    if (!command)
        return;
    command->addRef();
    {
        QMutexLocker locker(&m_lock);
        m_waiting.append(command);
    }
    // On the queue's own thread execute runs the delivery at once, which
    // under the proxy's lock it must not: runDelivery leaves it to the intake.
    QObjectProxyIntake *intake = QObjectProxyIntake::current();
    if (intake)
        intake->setTaking(this);
    m_delivery.execute();
    if (intake)
        intake->setTaking(nullptr);
}

void QObjectProxyObserver::runDelivery()
{
    QObjectProxyIntake *intake = QObjectProxyIntake::current();
    if (intake && intake->isTaking(this)) {
        intake->defer(m_delivery.task());
        return;
    }
    deliver();
}

bool QObjectProxyObserver::attach(IfObjectProxyService *service)
{
    if (!service || m_proxy)
        return false;
    if (!service->attach(this))
        return false;
    m_proxy = service;
    return true;
}

bool QObjectProxyObserver::attachPath(IfObjectManager *manager, const QString &path)
{
    if (!manager || m_proxy)
        return false;
    QIfHolder<IfObjectProxyService> service = manager->object<IfObjectProxyService>(path);
    return attach(service.get());
}

bool QObjectProxyObserver::detach()
{
    if (!m_proxy)
        return false;
    // After the proxy let go of us no command can arrive any more: the proxy
    // hands commands over under the lock its detach takes.
    m_proxy->detach();
    QList<IfMsgBase *> waiting;
    {
        QMutexLocker locker(&m_lock);
        waiting.swap(m_waiting);
    }
    for (IfMsgBase *command : waiting) {
        command->cancel();
        command->release();
    }
    m_proxy = nullptr;
    return true;
}

bool QObjectProxyObserver::publish(IfMsgBase *message)
{
    if (m_proxy)
        return m_proxy->notifyObservers(message);
    if (message)
        message->cancel();
    return false;
}

IfObjectProxyObserverHandler *QObjectProxyObserver::handlerFor(IfMsgBase *command) const
{
    if (IfObjectProxyObserverHandler *handler = m_handlers.value(command->interfaceId()))
        return handler;
    if (command->isCommand()) {
        if (IfObjectProxyObserverHandler *handler = m_handlers.value(IfCmdBase::kId))
            return handler;
    }
    return m_handlers.value(IfMsgBase::kId);
}

void QObjectProxyObserver::deliver()
{
    QIfHolder<IfMsgBase> command;
    {
        QMutexLocker locker(&m_lock);
        if (m_waiting.isEmpty())
            return;
        command = QIfHolder<IfMsgBase>::adopt(m_waiting.takeFirst());
    }
    // Completed, cancelled or timed out meanwhile; a message is always pending.
    if (!command->isPending())
        return;
    if (IfObjectProxyObserverHandler *handler = handlerFor(command.get()))
        handler->handle(m_tag, command.get());
    else
        command->finish(QCmdResult::NotSupported);
}
