#pragma once

// Whether the core is connected, and under which connection name, login and
// password. Connecting runs the application's load step, disconnecting its
// save step, both on the core task-scheduler thread; the caller waits.

#include "core/ifunknown.h"

#include <QString>

struct IfNotify;

struct IfConnectionManager : IfUnknownInterface
{
    Q_IF_ID("{BC59EEAD-2BF7-4842-84BC-A194F6C72541}")

    /** Slot 1: false when already connected. Must not be called from a thread
        that the core task-scheduler thread waits for. */
    virtual bool connect(const QString &name, const QString &login, const QString &password) = 0;
    /** Slot 2: kept after disconnect. */
    virtual QString login() = 0;
    /** Slot 3: kept after disconnect, in memory only. */
    virtual QString password() = 0;
    /** Slot 4: false when not connected. */
    virtual bool disconnect() = 0;
    /** Slot 5. */
    virtual bool isConnected() = 0;
    /** Slot 6: the connection name; empty when disconnected. */
    virtual QString name() = 0;
    /** Slot 7: 0 disconnected, 1 connected. */
    virtual int state() = 0;
    // The notifiers are told (null, 0) on the core task-scheduler thread.
    /** Slot 8: after a connect and after a disconnect. */
    virtual IfNotify *stateNotifier() = 0;
    /** Slot 9: after a connect. */
    virtual IfNotify *connectedNotifier() = 0;
    /** Slot 10: at the start of a disconnect. */
    virtual IfNotify *disconnectingNotifier() = 0;
    /** Slot 11. */
    virtual ~IfConnectionManager() = default;
    /** Slots 12 to 14: the count, for users that ask for it by interface. */
    virtual bool addRef() = 0;
    virtual bool release() = 0;
    virtual qint32 refCount() = 0;
};

// Told by the connection manager on the core task-scheduler thread: load when
// it has just connected, save when it is about to disconnect.
struct QCoreConnectionManagerObserver
{
    /** Slot 0. */
    virtual void onLoad() = 0;
    /** Slot 1. */
    virtual void onSave() = 0;

protected:
    virtual ~QCoreConnectionManagerObserver() = default;
};
