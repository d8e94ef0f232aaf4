/*
 * Turns a connection's login messages into credentials, with one authenticator picked by the
 * authentication type. A password login is complete after one message, while a domain login passes
 * each message to a session that may ask for more. Credentials are stored only when the result is
 * Ready, so callers read them after that.
 */
#include "server/commandserver/authserver.h"

#include "server/commandserver/sspiserversession.h"

#include "framework/cmdservermessages.h"

#include "core/ifapp.h"
#include "core/ifapplog.h"

namespace {

const QString kSource = QStringLiteral("Authorization");

void logText(IfAppLog *log, const QString &text)
{
    if (log)
        log->log(text, kSource, QString());
}

} // namespace

std::shared_ptr<QAuthServer> QAuthServer::create(IfApp *app, qint32 authType)
{
    IfAppLog *log = app ? app->log() : nullptr;
    if (authType == 0)
        return std::make_shared<QAuthPasswordServer>(log);
    if (authType == 1)
        return std::make_shared<QAuthDomainServer>(app);
    // An unknown type still yields an object, so the refusal comes from processLogin like any
    // other failed login.
    return std::make_shared<QAuthUnknownServer>(log);
}

QAuthPasswordServer::QAuthPasswordServer(IfAppLog *log)
    : m_log(log)
{ }

int QAuthPasswordServer::processLogin(const QNetLoginData &login, QNetAuthData &)
{
    // The type is checked again here because it comes with each message, not just with the one
    // that chose this class.
    if (login.authType == 0 && !login.login.isEmpty() && !login.password.isEmpty()) {
        logText(m_log, QStringLiteral("Password authorization"));
        m_credentials.login = login.login;
        m_credentials.password = login.password;
        m_credentials.kind = QUserCredentials::Password;
        return Ready;
    }
    logText(m_log, QStringLiteral("Password authorization : Invalid parameters !!!"));
    return Error;
}

QAuthUnknownServer::QAuthUnknownServer(IfAppLog *log)
    : m_log(log)
{ }

int QAuthUnknownServer::processLogin(const QNetLoginData &, QNetAuthData &)
{
    logText(m_log, QStringLiteral("processClientLoginRequest: Unknown authorization type !!!"));
    return Error;
}

QAuthDomainServer::QAuthDomainServer(IfApp *app)
    : m_app(app)
    , m_session(std::make_unique<QSspiServerSession>(app))
{ }

// Defined here, where QSspiServerSession is a complete type; the unique_ptr could not delete it
// from the header.
QAuthDomainServer::~QAuthDomainServer() = default;

int QAuthDomainServer::processLogin(const QNetLoginData &login, QNetAuthData &out)
{
    // The reply is cleared first, so a message of the wrong type leaves no old token in it.
    out.reserved = 0;
    out.authData.clear();
    if (login.authType != 1)
        return Error;
    const int result = m_session->process(login.authData, out.authData);
    if (result == Ready)
        m_credentials = m_session->credentials();
    return result;
}
