#pragma once

// QCmdClient keeps one command connection from a client program to a server.
// It is configured by executing NetSetCmdClientInfo on its own local object
// (read back with NetGetCmdClientInfo), connects, logs in with a password or
// a domain login, receives the server's schema, mirrors the server's objects
// locally through its device client, forwards what local users send to those
// objects, and reports its connection state to the subscribers of its
// notifier. It does not reconnect by itself: after a failure it stays in
// state 5 until it is configured again.
//
// States: 0 "Disconnected", 1 "Connecting", 2 "Logging", 3 "Initializing",
// 4 "Connected", 5 "Error". Errors: 1 "Network error!", 2 "Authorization
// failed!", 3 "User blocked!".
//
// Thread: a network plug-in; every operation runs on the network thread. The
// accessors may be called from any thread. Subscribers are notified on the
// network thread after the state lock has been released, so they may read
// the accessors from inside the notification.

#include "framework/cmdservermessages.h"
#include "framework/deviceclient.h"
#include "framework/ifcmdsocket.h"
#include "framework/ifnetwork.h"

#include "core/notify.h"

#include <QMutex>
#include <QString>

#include <memory>

struct IfApp;
struct IfAuthenticator;
class QObjectProxyObserver;

struct IfCmdClient : IfNetworkPlugin
{
};

class QCmdClient : public IfCmdClient, public IfCmdSocketObserver, public QDeviceClientObserver
{
public:
    enum State : qint32 {
        Disconnected = 0,
        Connecting = 1,
        Logging = 2,
        Initializing = 3,
        Connected = 4,
        Error = 5,
    };
    enum ErrorCode : qint32 {
        NoError = 0,
        NetworkError = 1,
        AuthorizationFailed = 2,
        UserBlocked = 3
    };

    QCmdClient(
        IfApp *app, const QString &deviceName, const QString &ownerName, const QString &objectName);
    ~QCmdClient() override;
    QCmdClient(const QCmdClient &) = delete;
    QCmdClient &operator=(const QCmdClient &) = delete;

    // IfNetworkPlugin
    const char *name() override { return "CmdClient"; }
    void init(IfTaskScheduler *scheduler, IfNetworkSocketFactory *sockets,
        IfNetworkServerFactory *servers) override;
    void connect() override { }
    void disconnect() override { }
    void exit() override;

    // IfCmdSocketObserver: requests of the server are not executed (the
    // command socket times them out).
    void onCommand(qint32, const QString &, IfCmd *) override { }
    void onFrame(qint32, qint32, const char *, qint32) override { }
    void onMessage(qint32 socketId, const QString &path, IfMsg *message) override;
    void onStateChanged(qint32 socketId, qint32 state) override;

    // QDeviceClientObserver
    void forwardMessage(QDeviceClient *client, const QString &path, IfMsgBase *message) override;
    void forwardCommand(QDeviceClient *client, const QString &path, IfCmdBase *command) override;

    qint32 state();
    qint32 errorCode();
    QString errorText();
    QNetLoginStatusData loginData();
    // The seconds left of the lockout that refused the latest login (its
    // error is 2 with the server's text as detail); 0 when no lockout did.
    qint64 lockedSeconds();
    QNotify *notifier() { return &m_notify; }

    static QString stateName(qint32 state);
    static QString errorName(qint32 code);

    // Its device client and command socket, on the network thread.
    QDeviceClient *deviceClient() const { return m_deviceClient.get(); }
    IfCmdSocket *socket() const { return m_socket.get(); }

private:
    void onGetInfo(int tag, IfNetGetCmdClientInfo *command);
    void onSetInfo(int tag, IfNetSetCmdClientInfo *command);
    void openConnection();
    void closeConnection();
    void sendLogin();
    void dropSocket();
    void setState(qint32 state, qint32 error, const QString &detail);
    void log(const QString &text);

    IfApp *m_app;
    const QString m_deviceName;
    const QString m_ownerName;
    const QString m_objectName;

    IfTaskScheduler *m_scheduler = nullptr;
    IfNetworkSocketFactory *m_sockets = nullptr;
    std::unique_ptr<QDeviceClient> m_deviceClient;
    std::unique_ptr<QObjectProxyObserver> m_configObserver;
    QIfHolder<IfCmdSocket> m_socket;
    std::unique_ptr<IfAuthenticator> m_authenticator;
    bool m_closing = false;

    // Configuration.
    QString m_address;
    qint32 m_port = 0;
    bool m_enabled = false;
    QString m_login;
    QString m_password;
    qint32 m_authType = -1;

    QNotify m_notify;
    QMutex m_mutex; // guards the five below
    QNetLoginStatusData m_loginData;
    qint64 m_lockedSeconds = 0;
    qint32 m_state = Disconnected;
    qint32 m_error = NoError;
    QString m_detail;
};

// The console's one command client: object "object.tme.cmdClient" of its
// owner, no device name. Behaves exactly as QCmdClient.
class QTolmarcCmdClient final : public QCmdClient
{
public:
    static constexpr const char *kObjectName = "object.tme.cmdClient";
    QTolmarcCmdClient(
        IfApp *app, const QString &deviceName, const QString &ownerName, const QString &objectName);
};
