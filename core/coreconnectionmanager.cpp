/*
 * Keeps the connection state, 0 or 1, with its name and credentials under one lock, and announces
 * changes to an observer and three notifiers. The public connect and disconnect pass their step to
 * m_functions; the getters read directly under the lock.
 */
#include "core/coreconnectionmanager.h"

#include "core/iftask.h"

QCoreConnectionManager::QCoreConnectionManager(
    IfTaskScheduler *scheduler, QCoreConnectionManagerObserver *observer)
    : m_functions(scheduler)
    , m_observer(observer)
{ }

QCoreConnectionManager::~QCoreConnectionManager() = default;

bool QCoreConnectionManager::queryInterface(const QIfId &id, void **out)
{
    return qIfQueryCounted<IfConnectionManager, IfUnknownObject>(this, id, out);
}

bool QCoreConnectionManager::connect(
    const QString &name, const QString &login, const QString &password)
{
    return m_functions.call(this, &QCoreConnectionManager::connectStep, name, login, password);
}

bool QCoreConnectionManager::disconnect()
{
    return m_functions.call(this, &QCoreConnectionManager::disconnectStep);
}

bool QCoreConnectionManager::connectStep(QString name, QString login, QString password)
{
    {
        QMutexLocker locker(&m_lock);
        // Test and change share one lock scope, so of two racing connects just one gets past this
        // point.
        if (m_state != 0)
            return false;
        m_state = 1;
        m_name = name;
        m_login = login;
        m_password = password;
    }
    // The lock is already released, so code called from here can use the getters, which take it
    // too. The observer finishes loading before subscribers hear of the connection.
    if (m_observer)
        m_observer->onLoad();
    m_connectedNotifier.notify(nullptr, 0);
    m_stateNotifier.notify(nullptr, 0);
    return true;
}

bool QCoreConnectionManager::disconnectStep()
{
    {
        QMutexLocker locker(&m_lock);
        if (m_state != 1)
            return false;
    }
    // The state is still 1 here, so subscribers and onSave can still read the connection's name.
    // It drops to 0 only after saving, before the state notifier fires.
    m_disconnectingNotifier.notify(nullptr, 0);
    if (m_observer)
        m_observer->onSave();
    {
        QMutexLocker locker(&m_lock);
        m_state = 0;
        m_name.clear();
    }
    m_stateNotifier.notify(nullptr, 0);
    return true;
}

QString QCoreConnectionManager::login()
{
    QMutexLocker locker(&m_lock);
    return m_login;
}

QString QCoreConnectionManager::password()
{
    QMutexLocker locker(&m_lock);
    return m_password;
}

bool QCoreConnectionManager::isConnected()
{
    QMutexLocker locker(&m_lock);
    return m_state == 1;
}

QString QCoreConnectionManager::name()
{
    QMutexLocker locker(&m_lock);
    return m_name;
}

int QCoreConnectionManager::state()
{
    QMutexLocker locker(&m_lock);
    return m_state;
}
