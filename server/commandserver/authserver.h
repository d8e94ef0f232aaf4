#pragma once
// The server side of a login: one authenticator per connection, chosen by the
// authentication type of the connection's first login message, turns the
// login data into the credentials the user manager checks.
//
// Thread: the command server's (the network thread), one login message of a
// connection at a time.
#include "server/users/usercredentials.h"

#include <memory>

struct IfApp;
struct IfAppLog;
struct QNetAuthData;
struct QNetLoginData;
class QSspiServerSession;

class QAuthServer
{
public:
    enum Result : int { Ready = 0, Refused = 1, Continue = 2, Error = 3 };

    // 0 password, 1 domain, any other type one that refuses.
    static std::shared_ptr<QAuthServer> create(IfApp *app, qint32 authType);

    virtual ~QAuthServer() = default;
    // One login message; out is the token for the client (domain logins).
    virtual int processLogin(const QNetLoginData &login, QNetAuthData &out) = 0;
    virtual QUserCredentials credentials() const = 0;
};

class QAuthPasswordServer final : public QAuthServer
{
public:
    explicit QAuthPasswordServer(IfAppLog *log);
    int processLogin(const QNetLoginData &login, QNetAuthData &out) override;
    QUserCredentials credentials() const override { return m_credentials; }

private:
    IfAppLog *m_log;
    QUserCredentials m_credentials;
};

class QAuthUnknownServer final : public QAuthServer
{
public:
    explicit QAuthUnknownServer(IfAppLog *log);
    int processLogin(const QNetLoginData &login, QNetAuthData &out) override;
    QUserCredentials credentials() const override { return QUserCredentials(); }

private:
    IfAppLog *m_log;
};

class QAuthDomainServer final : public QAuthServer
{
public:
    explicit QAuthDomainServer(IfApp *app);
    ~QAuthDomainServer() override;
    int processLogin(const QNetLoginData &login, QNetAuthData &out) override;
    QUserCredentials credentials() const override { return m_credentials; }

private:
    IfApp *m_app;
    std::unique_ptr<QSspiServerSession> m_session;
    QUserCredentials m_credentials;
};
