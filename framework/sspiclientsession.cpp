/*
 * Runs the client side of an SSPI login as a series of token steps. The constructor reads its
 * settings from the command line, with defaults, and builds the client for the target server.
 * initialToken acquires credentials and takes the first step; processServerData takes each later
 * one with the server's answer for as long as it returns Continue. An SspiException in a step is
 * logged and becomes a return code.
 */
#include "framework/sspiclientsession.h"

#include "framework/wsspi.h"

#include "core/ifapp.h"
#include "core/ifapplog.h"
#include "core/ifcmdline.h"

#include <QMutex>
#include <QMutexLocker>

namespace {
const QString kSspiSource = QStringLiteral("sspi");

QString optionText(IfApp *app, const char *name, const QString &defaultValue)
{
    // Without an application or a command line the default stands.
    IfCmdLine *options = app ? app->cmdLine() : nullptr;
    if (!options)
        return defaultValue;
    return options->value(QString::fromLatin1(name), defaultValue).toString();
}
} // namespace

void sspiInitialize(IfAppLog *log)
{
    static QMutex lock;
    static bool done = false;
    QMutexLocker locker(&lock);
    if (done)
        return;
    // Set before the load, so a failed load is not tried again. Only the first caller's log hears
    // of it.
    done = true;
    if (log)
        log->log(QStringLiteral("sspi initialization."), kSspiSource, QString());
    try {
        wsspi::loadSecurityInterface();
    } catch (const wsspi::SspiException &error) {
        if (log)
            log->log(error.text(), kSspiSource, QString());
    }
}

QSspiClientSession::QSspiClientSession(IfApp *app, const QString &serverAddress)
    : m_app(app)
    , m_log(app ? app->log() : nullptr)
{
    // Set first because log() passes the package name along with every message.
    m_packageName = optionText(app, "domainAuth.authType", QStringLiteral("Kerberos"));
    sspiInitialize(m_log);
    m_principal = optionText(app, "domainAuth.userPrincipalName", wsspi::currentUserName());
    log(QStringLiteral("sspi client authorization created for principal `%1`.").arg(m_principal));
    // The handshake names the server it logs in to, never the user's own
    // principal: a ticket for the user would let anyone answer as the server.
    m_target = optionText(app, "domainAuth.serviceName", QStringLiteral("host/") + serverAddress);
    try {
        const wsspi::SspiPackage package(m_packageName);
        m_client = std::make_unique<wsspi::SspiClient>(package, m_target);
    } catch (const wsspi::SspiException &error) {
        log(error.text());
        // An empty m_client marks the failed setup; both token methods check it and return Error.
        m_client.reset();
    }
}

QSspiClientSession::~QSspiClientSession()
{
    log(QStringLiteral("sspi client authorization deleted."));
}

void QSspiClientSession::log(const QString &text)
{
    if (m_log)
        m_log->log(text, kSspiSource, m_packageName);
}

int QSspiClientSession::initialToken(QByteArray &out)
{
    if (!m_client) {
        log(QStringLiteral("Authorization failure (not initialized) !"));
        return Error;
    }
    try {
        m_client->acquireCredentials();
    } catch (const wsspi::SspiException &error) {
        // The step itself reports whether it can go on without them.
        log(error.text());
    }
    // The null array stands for the first step, when the server has sent nothing yet.
    return processServerData(QByteArray(), out);
}

int QSspiClientSession::processServerData(const QByteArray &input, QByteArray &out)
{
    log(QStringLiteral("Processing server data ..."));
    if (!m_client) {
        log(QStringLiteral("Authorization failure (not initialized) !"));
        return Error;
    }
    try {
        // Only a null array becomes no input; an empty but non-null answer from the server is
        // still passed on.
        const QByteArray token = m_client->initializeContext(input.isNull() ? nullptr : &input);
        // An empty token is handed out only once the context is made; otherwise out keeps what the
        // caller had in it.
        if (!token.isEmpty() || m_client->contextMade())
            out = token;
        // Read after the step, as the step decides it. Any status not named here ends the login as
        // Error.
        switch (m_client->status()) {
        case wsspi::SspiClient::Done:
            log(QStringLiteral("Client authorization success !"));
            return Done;
        case wsspi::SspiClient::Failed:
            log(QStringLiteral("Client authorization failed !"));
            return Failed;
        case wsspi::SspiClient::Continue:
            log(QStringLiteral("Client authorization continue ..."));
            return Continue;
        default:
            log(QStringLiteral("Client authorization error !"));
            return Error;
        }
    } catch (const wsspi::SspiException &error) {
        log(error.text());
        return Error;
    }
}
