#pragma once

// The client side of one domain login: it picks the security package from the
// option "domainAuth.authType" ("Kerberos" by default, or "NTLM"), names the
// server's service from the option "domainAuth.serviceName" (by default
// "host/<server address>"), and produces the tokens of the handshake with the
// current user's credentials. Every wrapper exception is caught and logged
// here (source "sspi", category the package name).
//
// Thread: the network thread of the command client whose authenticator owns
// the session.

#include <QByteArray>
#include <QString>

#include <memory>

struct IfApp;
struct IfAppLog;

namespace wsspi {
class SspiClient;
}

// One-time set-up of the wrapper for the whole process; logs "sspi
// initialization." the first time and logs a failure instead of passing it on.
void sspiInitialize(IfAppLog *log);

class QSspiClientSession
{
public:
    enum Result : int { Done = 0, Failed = 1, Continue = 2, Error = 3 };

    // serverAddress: the address the login goes to, which names the default
    // service.
    QSspiClientSession(IfApp *app, const QString &serverAddress);
    ~QSspiClientSession();
    QSspiClientSession(const QSspiClientSession &) = delete;
    QSspiClientSession &operator=(const QSspiClientSession &) = delete;

    // The first token of the handshake.
    int initialToken(QByteArray &out);
    // The answer to the server's token; a null input is the first step.
    int processServerData(const QByteArray &input, QByteArray &out);

    bool hasClient() const { return m_client != nullptr; }
    QString packageName() const { return m_packageName; }
    QString principal() const { return m_principal; }
    QString target() const { return m_target; }
    wsspi::SspiClient *client() const { return m_client.get(); }

private:
    void log(const QString &text);

    IfApp *m_app;
    IfAppLog *m_log;
    QString m_packageName;
    QString m_principal;
    QString m_target;
    std::unique_ptr<wsspi::SspiClient> m_client;
};
