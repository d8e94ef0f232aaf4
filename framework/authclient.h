#pragma once

// The authenticators of the command client, one per kind of login:
// password (authType 0), domain (1, a GSS-API handshake whose tokens travel
// in authData), and the unknown-type authenticator that refuses. Owned by
// the command client, used on its network thread. None of them ever logs a
// password.

#include "framework/ifauthenticator.h"

#include <QString>

#include <memory>

struct IfApp;
struct IfAppLog;
class QSspiClientSession;

class QAuthClient : public IfAuthenticator
{
public:
    ~QAuthClient() override;
};

class QAuthPasswordClient final : public QAuthClient
{
public:
    explicit QAuthPasswordClient(IfAppLog *log);
    // Fails for an empty login or password.
    bool createLoginRequest(const QString &login, const QString &password, const QString &category,
        QNetLoginData &out) override;
    // Always fails: a password login has no challenges.
    bool processServerReply(const QNetAuthData &in, QNetLoginData &out) override;

private:
    IfAppLog *m_log;
};

class QAuthUnknownClient final : public QAuthClient
{
public:
    explicit QAuthUnknownClient(IfAppLog *log);
    bool createLoginRequest(const QString &login, const QString &password, const QString &category,
        QNetLoginData &out) override;
    bool processServerReply(const QNetAuthData &in, QNetLoginData &out) override;

private:
    IfAppLog *m_log;
};

class QAuthDomainClient final : public QAuthClient
{
public:
    // Makes its handshake session at once; serverAddress names the service.
    QAuthDomainClient(IfApp *app, const QString &serverAddress);
    ~QAuthDomainClient() override;
    // Login and password are not used: the current user's credentials are.
    // Succeeds when the handshake completed or continues.
    bool createLoginRequest(const QString &login, const QString &password, const QString &category,
        QNetLoginData &out) override;
    bool processServerReply(const QNetAuthData &in, QNetLoginData &out) override;

    QSspiClientSession *session() const { return m_session.get(); }

private:
    IfApp *m_app;
    std::unique_ptr<QSspiClientSession> m_session;
};
