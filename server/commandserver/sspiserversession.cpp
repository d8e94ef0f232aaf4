/*
 * Runs the accepting side of a domain login that may take several token exchanges. The constructor
 * chooses the package and acquires the credentials; each process call then feeds one client token
 * to the same m_server, whose state decides the code returned. When the exchange is done,
 * readClientUser fills m_credentials from the client's name and, unless simple authentication is
 * set, from the local account database. SspiException is caught and logged on both paths, so
 * callers of process see a code instead.
 */
#include "server/commandserver/sspiserversession.h"

#include "framework/sspiclientsession.h"
#include "framework/wsspi.h"

#include "core/ifapp.h"
#include "core/ifapplog.h"
#include "core/ifcmdline.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <vector>

namespace {

const QString kSource = QStringLiteral("sspi");

// Without an application or a command line the fallback is returned, so the constructor also works
// with a null app.
QString option(IfApp *app, const char *name, const QString &fallback = QString())
{
    if (!app || !app->cmdLine())
        return fallback;
    return app->cmdLine()->value(QString::fromLatin1(name), fallback).toString();
}

} // namespace

QSspiServerSession::QSspiServerSession(IfApp *app)
    : m_app(app)
    , m_log(app ? app->log() : nullptr)
{
    // The same default as the built client's.
    m_packageName = option(app, "domainAuth.authType", QStringLiteral("Kerberos"));
    sspiInitialize(m_log);
    m_credentials.reset();
    log(QStringLiteral("sspi server authorization created."));
    // If the package or the server cannot be constructed, m_server stays null and process answers
    // 3 to each call.
    try {
        const wsspi::SspiPackage package(m_packageName);
        m_server = std::make_unique<wsspi::SspiServer>(package);
        QString keytab = option(app, "domainAuth.keytab");
        m_server->acquireCredentials(keytab, option(app, "domainAuth.serviceName"));
    } catch (const wsspi::SspiException &e) {
        log(wsspi::exceptionText(&e));
    }
}

QSspiServerSession::~QSspiServerSession()
{
    log(QStringLiteral("sspi server authorization deleted."));
}

int QSspiServerSession::process(const QByteArray &input, QByteArray &out)
{
    out.clear();
    log(QStringLiteral("Processing client data ..."));
    if (!m_server) {
        log(QStringLiteral("Authorization failure (not initialized) !"));
        return 3;
    }
    try {
        // The token is stored before the state is looked at, so whatever accept returned goes out
        // with each of the codes below.
        out = m_server->accept(input);
        switch (m_server->state()) {
        case wsspi::SspiServer::Done:
            readClientUser();
            log(QStringLiteral("Domain authorization success for user `%1`!")
                    .arg(m_credentials.login));
            // A finished exchange that yields no name counts as an error, since there is no user
            // to log in.
            return m_credentials.login.isEmpty() ? 3 : 0;
        case wsspi::SspiServer::Refused:
            log(QStringLiteral("Authorization failed !"));
            return 1;
        case wsspi::SspiServer::Continue:
            log(QStringLiteral("Authorization continue ..."));
            return 2;
        default:
            log(QStringLiteral("Authorization error !"));
            return 3;
        }
    } catch (const wsspi::SspiException &e) {
        log(wsspi::exceptionText(&e));
        // The exception may come after accept has already filled out, for instance while the name
        // is read; no token may go with this error.
        out.clear();
        return 3;
    }
}

void QSspiServerSession::readClientUser()
{
    m_credentials.reset();
    m_credentials.kind = QUserCredentials::Domain;
    m_credentials.login = m_server->clientName();
    if (m_credentials.login.isEmpty()) {
        log(QStringLiteral("Can't get current user !"));
        return;
    }
    const bool simple = m_app && m_app->cmdLine()
        && m_app->cmdLine()
               ->value(QStringLiteral("domainAuth.simpleAuthentication"), false)
               .toBool();
    // The login and its kind are then all that is set; the SIDs stay as the reset left them.
    if (simple)
        return;
    // The local account of the user's short name: its uid and the gids of
    // its groups, in the form the local account lists give them
    // ("S-1-22-1-<uid>", "S-1-22-2-<gid>"), so that a user or group picked
    // from those lists matches.
    // "user@REALM" (Kerberos) or "DOMAIN\\user" (NTLM).
    const QByteArray shortName = m_credentials.login.section(QLatin1Char('@'), 0, 0)
                                     .section(QLatin1Char('\\'), -1)
                                     .toLocal8Bit();
    passwd account {};
    passwd *found = nullptr;
    std::vector<char> buffer(16384);
    // An unknown account is reported as success with a null result, hence both tests. The login
    // then stands without SIDs.
    if (getpwnam_r(shortName.constData(), &account, buffer.data(), buffer.size(), &found) != 0
        || !found)
        return;
    m_credentials.sid = QStringLiteral("S-1-22-1-%1").arg(found->pw_uid);
    int count = 64;
    std::vector<gid_t> groups(64);
    // When the array is too small the call fails and puts the number needed in count: a user in 80
    // groups gets 80 entries for the second try. On success count is the number found, so the loop
    // below reads only the filled part.
    if (getgrouplist(shortName.constData(), found->pw_gid, groups.data(), &count) < 0) {
        groups.resize(size_t(count));
        if (getgrouplist(shortName.constData(), found->pw_gid, groups.data(), &count) < 0) {
            log(QStringLiteral("GetTokenInformation(TokenGroups) failed!"));
            return;
        }
    }
    for (int i = 0; i < count; ++i)
        m_credentials.groupSids.append(QStringLiteral("S-1-22-2-%1").arg(groups[size_t(i)]));
}

void QSspiServerSession::log(const QString &text)
{
    if (m_log)
        m_log->log(text, kSource, m_packageName);
}
