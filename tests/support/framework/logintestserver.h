#pragma once

// A management server built from the framework for login tests: its own
// network thread, type registry and command server on 127.0.0.1. It answers
// logins by its scenario, sends the schema, serves NetGetLoggedUsers on every
// path and records what it saw. Domain logins are accepted by a GSS-API
// acceptor on the test realm's keytab.

#include "framework/ifcmdsocket.h"
#include "framework/ifnetwork.h"
#include "framework/ifnetworkserver.h"

#include "core/corelog.h"
#include "core/functiontask.h"
#include "core/iomanager.h"

#include <QMutex>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

class QNetworkManager;
struct IfNetworkServer;
namespace krbtest {
class Acceptor;
}

class LoginTestServer : public IfNetworkPlugin,
                        public IfCmdServerObserver,
                        public IfCmdSocketObserver
{
public:
    enum Scenario { Accept, Refuse, Block, AuthData, AcceptWithoutSchema };

    LoginTestServer();
    ~LoginTestServer() override;

    void setScenario(Scenario scenario);
    void setSchema(const QString &schema);
    quint16 port() const { return m_port; }

    // Sends the current schema to the connected client again.
    bool pushSchema();
    // Closes the client's connection from the server side.
    bool dropClient();

    QStringList commandPaths();
    QStringList logins(); // "login/password/authType" of every login message
    QString domainUser();

    // IfNetworkPlugin
    const char *name() override { return "LoginTestServer"; }
    void init(
        IfTaskScheduler *, IfNetworkSocketFactory *, IfNetworkServerFactory *servers) override;
    void connect() override { }
    void disconnect() override { }
    void exit() override;

    // IfCmdServerObserver
    void onNewConnection(qint32, IfCmdSocket *socket) override;
    void onStateChanged(qint32, qint32) override { }

    // IfCmdSocketObserver (a second overload set of onStateChanged for the sockets)
    void onCommand(qint32, const QString &path, IfCmd *command) override;
    void onFrame(qint32, qint32, const char *, qint32) override { }
    void onMessage(qint32, const QString &path, IfMsg *message) override;

private:
    bool sendSchemaNow();
    bool dropNow();
    void sendStatus(bool ok, const QString &user);
    void sendAuthData(const QByteArray &token);

    QTemporaryDir m_dir;
    QCoreLog m_log;
    QIoManager m_registry;
    std::unique_ptr<QNetworkManager> m_network;
    QCoreFunction m_function;
    QIfHolder<IfNetworkServer> m_server;
    QIfHolder<IfCmdSocket> m_client;
    std::unique_ptr<krbtest::Acceptor> m_acceptor;
    bool m_awaitingConfirmation = false;
    quint16 m_port = 0;

    QMutex m_mutex;
    Scenario m_scenario = Accept;
    QString m_schema;
    QStringList m_commandPaths;
    QStringList m_logins;
    QString m_domainUser;
};
