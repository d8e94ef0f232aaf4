#pragma once

#include "core/functiontask.h"
#include "core/ifconnectionmanager.h"
#include "core/notify.h"

#include <QMutex>

struct IfTaskScheduler;

// Records whether the core is connected and under which connection name,
// login and password; the switch between the application's load and save
// steps. The connection itself (sockets, login) is made elsewhere.
//
// Thread: connect and disconnect run their step on the core task-scheduler
// thread (at once when called there, else posted; the caller waits without
// limit), so they must not be called from a thread that the scheduler thread
// waits for. The getters may be called from any thread.
// Ownership: owned and deleted by the application object; the count serves
// users that ask for it by interface. The observer is not owned.
class QCoreConnectionManager : public IfConnectionManager, public IfUnknownObject
{
    Q_IF_COUNTED
public:
    QCoreConnectionManager(IfTaskScheduler *scheduler, QCoreConnectionManagerObserver *observer);
    ~QCoreConnectionManager() override;

    bool queryInterface(const QIfId &id, void **out) override;

    bool connect(const QString &name, const QString &login, const QString &password) override;
    QString login() override;
    QString password() override;
    bool disconnect() override;
    bool isConnected() override;
    QString name() override;
    int state() override;
    IfNotify *stateNotifier() override { return &m_stateNotifier; }
    IfNotify *connectedNotifier() override { return &m_connectedNotifier; }
    IfNotify *disconnectingNotifier() override { return &m_disconnectingNotifier; }

private:
    // The two steps, on the scheduler thread.
    bool connectStep(QString name, QString login, QString password);
    bool disconnectStep();

    QMutex m_lock;
    int m_state = 0;
    QString m_name;
    QString m_login;
    QString m_password;
    QNotify m_disconnectingNotifier;
    QNotify m_connectedNotifier;
    QNotify m_stateNotifier;
    QCoreFunction m_functions;
    QCoreConnectionManagerObserver *m_observer;
};
