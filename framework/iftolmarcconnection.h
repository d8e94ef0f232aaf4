#pragma once

// The client console's connection to its management server, as the client's
// connection manager sees it. Served by the core plug-in "TolmarcConnection".
// connect and disconnect block their caller until the command client has
// taken the configuration (at most 60000 ms); the connection then proceeds
// on the network thread and reports through the notifier.

#include "core/ifunknown.h"

class QNotify;
class QString;

struct IfTolmarcConnection : IfUnknownInterface
{
    Q_IF_ID("{FB7AD354-F3DB-4031-A1EB-5A24856BF804}")

    /** Slot 1: authType 0 password, 1 domain. */
    virtual void connect(const QString &address, qint32 port, const QString &login,
        const QString &password, qint32 authType)
        = 0;
    /** Slot 2. */
    virtual void disconnect() = 0;
    /** Slot 3: 0 to 5. */
    virtual qint32 state() = 0;
    /** Slot 4. */
    virtual qint32 errorCode() = 0;
    /** Slot 5: the error detail. */
    virtual QString errorText() = 0;
    /** Slot 6: notified with a QNotifyParamStatus and the state as code; borrowed. */
    virtual QNotify *notifier() = 0;
    /** Slot 7. */
    virtual QString address() = 0;
    /** Slot 8. */
    virtual qint32 port() = 0;
    /** Slot 9: the server's message proxy: the server address. */
    virtual QString proxyAddress() = 0;
    /** Slot 10: the command port plus one. */
    virtual qint32 proxyPort() = 0;
    /** Slot 11: empty until a login is accepted and after every disconnect. */
    virtual QString dvrLogin() = 0;
    /** Slot 12. */
    virtual QString dvrPassword() = 0;
    /** Slot 13: the seconds left of the lockout that refused the latest
        login (error 2), 0 when it was not refused for a lockout. */
    virtual qint64 loginLockedSeconds() = 0;
};
