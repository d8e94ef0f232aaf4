/*
 * Drives the client side of a login: the password client, the client for unknown types, and the
 * domain client with its session and the wrapper around GSSAPI. The fixture builds an application
 * from an option list and captures its log, because many outcomes, such as a caught wrapper
 * exception, show only there. makeApp has to come before a client is built, since clients take the
 * application or its log. The Kerberos tests start a realm of their own and are skipped where it
 * cannot run.
 */
#include "framework/authclient.h"
#include "framework/cmdservermessages.h"
#include "framework/sspiclientsession.h"
#include "framework/wsspi.h"

#include "tests/support/framework/krbtestrealm.h"

#include "core/app.h"
#include "tests/support/appfixture.h"
#include "tests/support/logcapture.h"

#include <QCoreApplication>

#include <gssapi/gssapi.h>

#include <gtest/gtest.h>

#include <memory>

namespace {

// A real application object whose option table holds the given options and
// whose log is captured.
class AuthTest : public ::testing::Test
{
protected:
    // The filter is set once the application exists. A test may call this again for other options:
    // the new application replaces the old one, while the capture keeps its entries until it is
    // cleared.
    void makeApp(const QStringList &options = {})
    {
        m_app = m_fixture.make(options);
        m_app->log()->setFilter(&m_capture);
    }
    // Detaches the capture from the log before the members are destroyed; the application is null
    // if the test never made one.
    void TearDown() override
    {
        if (m_app)
            m_app->log()->setFilter(nullptr);
    }
    // Compares whole entries, including the source in front, as in "sspi: ...". For part of a
    // longer text use loggedContaining.
    bool logged(const QString &entry) { return m_capture.entries().contains(entry); }
    bool loggedContaining(const QString &part)
    {
        for (const QString &entry : m_capture.entries())
            if (entry.contains(part))
                return true;
        return false;
    }

    // Members are destroyed in reverse order, so the application goes first, while the capture and
    // the fixture still exist.
    tolmarc::test::AppFixture m_fixture;
    QTestLogCapture m_capture;
    std::unique_ptr<QApp> m_app;
};

// Both the login and the password are required: of the three cases only the one with both filled
// in succeeds.
TEST_F(AuthTest, PasswordLoginNeedsLoginAndPasswordAndNeverLogsThePassword)
{
    makeApp();
    struct Case
    {
        const char *login;
        const char *password;
        bool ok;
    };
    const Case cases[]
        = {{"admin", "S3cret!pw", true}, {"admin", "", false}, {"", "S3cret!pw", false}};
    for (const Case &c : cases) {
        QAuthPasswordClient client(m_app->log());
        QNetLoginData data;
        // A value the client must overwrite: finding 0 afterwards shows that the type was set and
        // not merely left alone.
        data.authType = 7;
        EXPECT_EQ(client.createLoginRequest(QString::fromLatin1(c.login),
                      QString::fromLatin1(c.password), QStringLiteral("10.0.0.5"), data),
            c.ok)
            << c.login << "/" << c.password;
        if (c.ok) {
            EXPECT_EQ(data.login, QStringLiteral("admin"));
            EXPECT_EQ(data.password, QStringLiteral("S3cret!pw"));
            EXPECT_EQ(data.authType, 0);
            EXPECT_TRUE(data.authData.isEmpty());
        }
        QNetLoginData reply;
        // A password login has no second step, so a reply is refused even after a successful
        // request.
        EXPECT_FALSE(client.processServerReply(QNetAuthData(), reply));
    }
    EXPECT_TRUE(logged(QStringLiteral("Authorization: Password authorization")));
    // The address passed to createLoginRequest turns up as the category of the log entries.
    EXPECT_TRUE(m_capture.categories().contains(QStringLiteral("10.0.0.5")));
    // Searches for only the beginning of the password, so a shortened copy in the log would be
    // found too.
    EXPECT_FALSE(loggedContaining(QStringLiteral("S3cret")));
}

// Both steps fail, and each logs an entry that names the step.
TEST_F(AuthTest, UnknownTypeRefusesBothSteps)
{
    makeApp();
    QAuthUnknownClient client(m_app->log());
    QNetLoginData data;
    EXPECT_FALSE(
        client.createLoginRequest(QStringLiteral("a"), QStringLiteral("b"), QString(), data));
    EXPECT_FALSE(client.processServerReply(QNetAuthData(), data));
    EXPECT_TRUE(logged(
        QStringLiteral("Authorization: createLoginRequest: Unknown authorization type !!!")));
    EXPECT_TRUE(logged(
        QStringLiteral("Authorization: processServerReply: Unknown authorization type !!!")));
}

TEST(Wsspi, ExceptionKindsTextsAndStatus)
{
    // 20 is not a known kind: the exception stores 13 instead, while kindText, asked directly for
    // 20, answers with the text for an unknown error.
    EXPECT_EQ(wsspi::SspiException(QStringLiteral("f"), 1, 20).kind(), 13);
    EXPECT_EQ(wsspi::SspiException::kindText(20), QStringLiteral("ErrorUnknown: unknown error"));
    EXPECT_EQ(wsspi::SspiException::kindText(0), QStringLiteral("ErrorSuccess: no errors"));
    EXPECT_EQ(wsspi::SspiException::kindText(6),
        QStringLiteral("ErrorNoCredentials: no credentials could be obtained"));
    EXPECT_EQ(wsspi::exceptionText(nullptr), QStringLiteral("null sspi exception"));

    // The arguments are file, line, kind and GSSAPI status. GSS_S_BAD_MECH is 1 shifted left by 16
    // bits, which is 10000 in hexadecimal, the form in which the text shows it.
    const wsspi::SspiException error(QStringLiteral("src\\SspiPackage"), 40, 3, GSS_S_BAD_MECH);
    const QString message = wsspi::statusMessage(GSS_S_BAD_MECH);
    // The wording comes from the GSSAPI library and may differ between systems, so it is fetched
    // and inserted into the expected text. It must not be empty, or the comparison would not show
    // that it is included.
    ASSERT_FALSE(message.isEmpty());
    EXPECT_EQ(error.text(),
        QStringLiteral("src\\SspiPackage(40):\nErrorNoPackage: no package was "
                       "found\nSspi Error Code: 10000\n\t")
            + message + QLatin1Char('\n'));
}

// Sorts the major codes of a handshake step into Done, Continue and Failed, with -1 for those that
// have no such status. Bad or expired credentials count as Failed, whereas a defective token gives
// -1.
TEST(Wsspi, ContextStatusMapping)
{
    struct Case
    {
        OM_uint32 major;
        int status;
    };
    const Case cases[] = {
        {GSS_S_COMPLETE, wsspi::SspiClient::Done},
        {GSS_S_CONTINUE_NEEDED, wsspi::SspiClient::Continue},
        {GSS_S_DEFECTIVE_CREDENTIAL, wsspi::SspiClient::Failed},
        {GSS_S_CREDENTIALS_EXPIRED, wsspi::SspiClient::Failed},
        {GSS_S_FAILURE, -1},
        {GSS_S_BAD_NAME, -1},
        {GSS_S_NO_CRED, -1},
        {GSS_S_DEFECTIVE_TOKEN, -1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(wsspi::contextStatusFor(c.major), c.status) << std::hex << c.major;

    // Mutual authentication is asked for; credentials are never delegated.
    const quint32 flags = wsspi::SspiClient::contextRequirements();
    EXPECT_TRUE(flags & GSS_C_MUTUAL_FLAG);
    EXPECT_FALSE(flags & GSS_C_DELEG_FLAG);
    EXPECT_TRUE(flags & GSS_C_CONF_FLAG);
}

TEST(Wsspi, PackagesByName)
{
    const wsspi::SspiPackage kerberos(QStringLiteral("Kerberos"));
    EXPECT_EQ(kerberos.name(), QStringLiteral("Kerberos"));
    // The object identifier of the Kerberos 5 mechanism in dotted form.
    EXPECT_EQ(kerberos.mechanism(), QByteArray("1.2.840.113554.1.2.2"));
    const wsspi::SspiPackage copy = kerberos;
    EXPECT_TRUE(copy.holdsCopy());
    EXPECT_GT(copy.maxTokenBytes(), 0u);

    // A package built without a name holds nothing, and asking for its name throws instead of
    // returning an empty string.
    const wsspi::SspiPackage empty;
    EXPECT_FALSE(empty.holdsCopy());
    try {
        (void)empty.name();
        ADD_FAILURE() << "an empty package has no name";
    } catch (const wsspi::SspiException &error) {
        EXPECT_EQ(error.kind(), 3);
        // The line is part of the logged text, as in "src\SspiPackage(40):", so its value is
        // checked along with the kind.
        EXPECT_EQ(error.line(), 142);
    }
    try {
        wsspi::SspiPackage bogus(QStringLiteral("Bogus"));
        ADD_FAILURE() << "an unknown package was found";
    } catch (const wsspi::SspiException &error) {
        EXPECT_EQ(error.kind(), 3);
        EXPECT_EQ(error.line(), 40);
    }
}

// The session catches the exception of the failed package lookup, so the client is still built but
// has no handshake object behind it. Its request then fails and is logged, not thrown.
TEST_F(AuthTest, UnknownPackageLeavesTheSessionWithoutClient)
{
    makeApp({QStringLiteral("-domainAuth.authType"), QStringLiteral("Bogus")});
    QAuthDomainClient client(m_app.get(), QStringLiteral("10.1.2.3"));
    EXPECT_FALSE(client.session()->hasClient());
    EXPECT_TRUE(loggedContaining(QStringLiteral("src\\SspiPackage(40):")));
    EXPECT_TRUE(loggedContaining(QStringLiteral("ErrorNoPackage: no package was found")));

    QNetLoginData data;
    EXPECT_FALSE(client.createLoginRequest(QString(), QString(), QString(), data));
    // The type is filled in although the request failed, so callers have to go by the return value
    // and not by the record.
    EXPECT_EQ(data.authType, 1);
    EXPECT_TRUE(logged(QStringLiteral("sspi: Authorization failure (not initialized) !")));
    EXPECT_TRUE(m_capture.categories().contains(QStringLiteral("Bogus")));
}

TEST_F(AuthTest, SessionTargetsTheServersServiceNotTheUser)
{
    struct Case
    {
        QStringList options;
        QString package;
        QString target;
        QString principal;
    };
    const Case cases[] = {
        {{}, QStringLiteral("Kerberos"), QStringLiteral("host/10.1.2.3"), QString()},
        {{QStringLiteral("-domainAuth.serviceName"), QStringLiteral("tolmarc/srv.example@EX.TEST"),
             QStringLiteral("-domainAuth.userPrincipalName"), QStringLiteral("bob@EX.TEST")},
            QStringLiteral("Kerberos"), QStringLiteral("tolmarc/srv.example@EX.TEST"),
            QStringLiteral("bob@EX.TEST")},
    };
    for (const Case &c : cases) {
        // Cleared for each case, so that an entry from the previous one cannot satisfy the check
        // below.
        m_capture.clear();
        makeApp(c.options);
        QSspiClientSession session(m_app.get(), QStringLiteral("10.1.2.3"));
        EXPECT_EQ(session.packageName(), c.package);
        EXPECT_EQ(session.target(), c.target);
        // Stops the test here, because the next line uses the client pointer.
        ASSERT_TRUE(session.hasClient());
        EXPECT_EQ(session.client()->target(), c.target);
        // The principal is checked only where an option sets it; otherwise it depends on the
        // credentials of whoever runs the test.
        if (!c.principal.isEmpty()) {
            EXPECT_EQ(session.principal(), c.principal);
            EXPECT_TRUE(
                logged(QStringLiteral("sspi: sspi client authorization created for principal `%1`.")
                           .arg(c.principal)));
        }
    }
}

TEST_F(AuthTest, KerberosRoundTripAgainstATestKdc)
{
    krbtest::Realm realm;
    if (!realm.start())
        GTEST_SKIP() << "Kerberos KDC cannot run here: " << realm.skipReason().toStdString();
    ASSERT_TRUE(realm.addUser(QStringLiteral("alice"), QStringLiteral("alice-pass")));
    // Comes before the domain client is built, because the session already reports its principal
    // right after construction.
    ASSERT_TRUE(realm.login(QStringLiteral("alice"), QStringLiteral("alice-pass")));

    makeApp();
    QAuthDomainClient client(m_app.get(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(client.session()->principal(), QStringLiteral("alice@TOLMARC.TEST"));

    QNetLoginData login;
    ASSERT_TRUE(client.createLoginRequest(QString(), QString(), QString(), login));
    EXPECT_EQ(login.authType, 1);
    // The login name stays empty: the token alone tells the server who the user is.
    EXPECT_TRUE(login.login.isEmpty());
    ASSERT_FALSE(login.authData.isEmpty());

    krbtest::Acceptor acceptor;
    QByteArray answer;
    // The acceptor is done after one token, but its answer still has to reach the client, which is
    // not finished until it has checked it.
    ASSERT_EQ(acceptor.step(login.authData, answer), OM_uint32(GSS_S_COMPLETE));
    EXPECT_EQ(acceptor.clientName(), QStringLiteral("alice@TOLMARC.TEST"));
    // The default service, "host/" and the address, completed with the realm.
    EXPECT_EQ(acceptor.targetName(), QStringLiteral("host/127.0.0.1@TOLMARC.TEST"));
    EXPECT_TRUE(acceptor.flags() & GSS_C_MUTUAL_FLAG);
    EXPECT_FALSE(acceptor.flags() & GSS_C_DELEG_FLAG);
    EXPECT_FALSE(acceptor.delegated());

    // Mutual authentication: the server's answer completes the client side.
    ASSERT_FALSE(answer.isEmpty());
    QNetAuthData challenge;
    challenge.authData = answer;
    QNetLoginData second;
    EXPECT_TRUE(client.processServerReply(challenge, second));
    EXPECT_EQ(client.session()->client()->status(), wsspi::SspiClient::Done);
    EXPECT_TRUE(logged(QStringLiteral("sspi: Client authorization continue ...")));
    EXPECT_TRUE(logged(QStringLiteral("sspi: Client authorization success !")));

    // An answer that is not the server's fails the handshake.
    QAuthDomainClient other(m_app.get(), QStringLiteral("127.0.0.1"));
    QNetLoginData first;
    // This first step must succeed, so that the failure below can come only from the forged
    // answer.
    ASSERT_TRUE(other.createLoginRequest(QString(), QString(), QString(), first));
    QNetAuthData forged;
    forged.authData = QByteArray("not a token");
    EXPECT_FALSE(other.processServerReply(forged, second));
}

// The realm runs but nobody logs in, so there is no ticket to build the first token from. The
// exception is caught, and its text in the log is the only trace of the cause.
TEST_F(AuthTest, KerberosWithoutTicketFails)
{
    krbtest::Realm realm;
    if (!realm.start())
        GTEST_SKIP() << "Kerberos KDC cannot run here: " << realm.skipReason().toStdString();
    makeApp();
    QAuthDomainClient client(m_app.get(), QStringLiteral("127.0.0.1"));
    QNetLoginData login;
    EXPECT_FALSE(client.createLoginRequest(QString(), QString(), QString(), login));
    EXPECT_TRUE(loggedContaining(QStringLiteral("src\\SspiClient(106):")));
}

} // namespace
