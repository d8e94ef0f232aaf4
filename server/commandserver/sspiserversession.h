#pragma once
// The server half of one domain login: the security package named by the
// option "domainAuth.authType" ("Kerberos" by default, as the client), the
// service key of the keytab in KRB5_KTNAME or the option "domainAuth.keytab",
// and the acceptor context kept between the token exchanges of one
// connection. After completion it names the client's user, its SID and its
// group SIDs (from the GSS name attributes where the mechanism offers them,
// else from the local group database).
//
// Thread: the command server's (the network thread).
#include "server/users/usercredentials.h"

#include <QByteArray>
#include <QString>
#include <memory>

struct IfApp;
struct IfAppLog;
namespace wsspi {
class SspiServer;
}

class QSspiServerSession
{
public:
    explicit QSspiServerSession(IfApp *app);
    ~QSspiServerSession();
    QSspiServerSession(const QSspiServerSession &) = delete;
    QSspiServerSession &operator=(const QSspiServerSession &) = delete;

    // The codes of QAuthServer: 0 credentials ready, 1 refused, 2 continue
    // (out is the token for the client), 3 error. On 0 out may hold a final
    // token that the client still has to take (mutual authentication).
    int process(const QByteArray &input, QByteArray &out);
    QUserCredentials credentials() const { return m_credentials; }
    QString packageName() const { return m_packageName; }
    bool hasServer() const { return m_server != nullptr; }

private:
    void readClientUser();
    void log(const QString &text);

    IfApp *m_app;
    IfAppLog *m_log;
    QString m_packageName;
    std::unique_ptr<wsspi::SspiServer> m_server;
    QUserCredentials m_credentials;
};
