#pragma once

#include "core/ifobjectmanager.h"

#include <QHash>
#include <QMutex>
#include <QStringList>

// The object manager of the application object: a table of named, counted
// objects, the creation of missing objects by factories and the lifecycle of
// the managed ones.
//
// Thread: every operation may be called from any thread; one non-recursive
// lock guards the table and the two flags and is held while factories create
// objects and while managed objects are initialised, started, stopped and
// ended, so those must not call back into this manager.
// Ownership: the manager holds one reference to every stored object and
// releases them (in reverse registration order) when it is destroyed. Objects
// are never removed one by one.
class QCoreObjectManager : public IfObjectManager, public IfUnknownObject
{
    Q_IF_COUNTED
public:
    QCoreObjectManager();
    ~QCoreObjectManager() override;

    bool queryInterface(const QIfId &id, void **out) override;

    QStringList names() override;
    bool contains(const QString &name) override;
    bool addObject(const QString &name, IfUnknownObject *object) override;
    bool queryObject(const QString &path, const QIfId &id, void **out) override;

    // The lifecycle calls of the application's start and stop sequences.
    // Objects run through them in registration order; stop and exit in reverse.
    void init();
    void start();
    void stop();
    void exit();

    bool isInitialised();
    bool isStarted();

private:
    void stopLocked();

    QMutex m_lock;
    bool m_initialised = false;
    bool m_started = false;
    QHash<QString, IfUnknownObject *> m_table;
    // The registration order; the lifecycle runs in it (stop and exit in reverse).
    QStringList m_order;
};
