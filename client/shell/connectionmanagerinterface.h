#pragma once

// The console's one connection as views and services see it: its state, the
// address it is open for, and connect and disconnect.

#include <QObject>
#include <QString>

enum ConnectionState : qint32 {
    Disconnected = 0,
    Connecting = 1,
    Connected = 2,
    Disconnecting = 3,
};

class ConnectionManagerInterface
{
public:
    /** Slot 0. */
    virtual ~ConnectionManagerInterface() = default;
    /** Slot 1. */
    virtual bool isConnected() = 0;
    /** Slot 2. */
    virtual ConnectionState connectionState() = 0;
    /** Slot 3. */
    virtual QString connectionId() = 0;
    /** Slot 4. */
    virtual int connectionPort() = 0;
    /** Slot 5. */
    virtual QString connectionLogin() = 0;
    /** Slot 6. */
    virtual QString connectionPassword() = 0;
    /** Slot 7: the host. */
    virtual QString connectionAddress() = 0;
    /** Slot 8: the connection goes through a server. */
    virtual bool isTolmarc() = 0;
    /** Slot 9: the server connection's error code of the last connect. */
    virtual int lastError() = 0;
    /** Slot 10: a local connection (id, title). */
    virtual bool connect(const QString &id, const QString &title) = 0;
    /** Slot 11: id, title, host (empty: local), port, login, password. */
    virtual bool connect(const QString &id, const QString &title, const QString &address, int port,
        const QString &login, const QString &password)
        = 0;
    /** Slot 12. */
    virtual bool disconnect() = 0;
};

Q_DECLARE_INTERFACE(ConnectionManagerInterface, "com.varnholt.Kiv.ConnectionManagerInterface/1.0")
Q_DECLARE_METATYPE(ConnectionState)
