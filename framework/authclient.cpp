/*
 * Fills the login record that the command client sends to the server, in a form that depends on
 * the kind of login. A false result tells the caller not to send the record. createLoginRequest()
 * comes first; the domain variant then keeps its handshake in one session object, so later
 * processServerReply() calls must go to the same instance.
 */
#include "framework/authclient.h"

#include "framework/cmdservermessages.h"
#include "framework/sspiclientsession.h"

#include "core/ifapplog.h"

namespace {
const QString kSource = QStringLiteral("Authorization");

void logText(IfAppLog *log, const QString &text, const QString &category = QString())
{
    if (log)
        log->log(text, kSource, category);
}

// Continue counts as success because the handshake has produced a token that still has to be sent
// before the server can answer.
bool succeeded(int result)
{
    return result == QSspiClientSession::Done || result == QSspiClientSession::Continue;
}
} // namespace

QAuthClient::~QAuthClient() = default;

QAuthPasswordClient::QAuthPasswordClient(IfAppLog *log)
    : m_log(log)
{ }

bool QAuthPasswordClient::createLoginRequest(
    const QString &login, const QString &password, const QString &category, QNetLoginData &out)
{
    logText(m_log, QStringLiteral("Password authorization"), category);
    // Checked before the record is touched, so a refusal leaves out as the caller passed it.
    if (login.isEmpty() || password.isEmpty())
        return false;
    out.login = login;
    out.password = password;
    out.authType = 0;
    out.authData = QByteArray();
    return true;
}

bool QAuthPasswordClient::processServerReply(const QNetAuthData &, QNetLoginData &)
{
    return false;
}

QAuthUnknownClient::QAuthUnknownClient(IfAppLog *log)
    : m_log(log)
{ }

bool QAuthUnknownClient::createLoginRequest(
    const QString &, const QString &, const QString &, QNetLoginData &)
{
    logText(m_log, QStringLiteral("createLoginRequest: Unknown authorization type !!!"));
    return false;
}

bool QAuthUnknownClient::processServerReply(const QNetAuthData &, QNetLoginData &)
{
    logText(m_log, QStringLiteral("processServerReply: Unknown authorization type !!!"));
    return false;
}

QAuthDomainClient::QAuthDomainClient(IfApp *app, const QString &serverAddress)
    : m_app(app)
    , m_session(std::make_unique<QSspiClientSession>(app, serverAddress))
{ }

// Defined here because the header only forward declares QSspiClientSession, and unique_ptr needs
// the complete type to delete it.
QAuthDomainClient::~QAuthDomainClient() = default;

bool QAuthDomainClient::createLoginRequest(
    const QString &, const QString &, const QString &, QNetLoginData &out)
{
    out.login.clear();
    out.password.clear();
    out.authType = 1;
    out.authData = QByteArray();
    // The session writes its token straight into the record; on failure the other fields are
    // already set.
    return succeeded(m_session->initialToken(out.authData));
}

bool QAuthDomainClient::processServerReply(const QNetAuthData &in, QNetLoginData &out)
{
    out.login.clear();
    out.password.clear();
    out.authType = 1;
    out.authData = QByteArray();
    return succeeded(m_session->processServerData(in.authData, out.authData));
}
