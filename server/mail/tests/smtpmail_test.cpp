// The mail queue and its SMTP sessions against a real mail server on
// loopback (aiosmtpd): the connection kinds with certificate checks, login,
// the MIME form as Python's email package reads it, the retry pauses on a
// test clock, the defaults and where the account's credentials go.

#include "smtppeer.h"

#include "server/mail/mimemessage.h"
#include "server/mail/smtpclient.h"
#include "server/mail/smtpmail.h"

#include "core/app.h"
#include "core/ifapplog.h"
#include "core/ifcmdline.h"

#include "tests/support/appfixture.h"
#include "tests/support/logcapture.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QProcess>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <atomic>

using namespace mailtest;
using tolmarc::test::AppFixture;

namespace {

const QString kSan = QStringLiteral("IP:127.0.0.1,DNS:localhost");

// Leaves userName and password empty, so a test that wants a login has to set them itself. The
// retry count and the timers keep the defaults of the type unless a test changes them.
QSmtpConfigurationInfo smtpConfigurationFor(int port, const QString &type = QStringLiteral("TCP"))
{
    QSmtpConfigurationInfo c;
    c.host = QStringLiteral("127.0.0.1");
    c.port = port;
    c.connectionType = type;
    c.senderMailAddress = QStringLiteral("server@tolmarc.test");
    c.senderName = QStringLiteral("Tolmarc server");
    c.recipientMailAddress = QStringLiteral("operator@tolmarc.test");
    c.recipientName = QStringLiteral("Operator");
    return c;
}

// Server, port, account and addresses stay unset, so that they are filled in from the
// configuration; a test sets only those it wants to differ.
QSmtpMailInfo mailWith(const QString &subject, const QString &text = QStringLiteral("Hello"))
{
    QSmtpMailInfo m;
    m.smtpMessageSubject = subject;
    m.smtpMessageText = text;
    return m;
}

// The option table with only "smtp.caCertificates".
class Options : public IfCmdLine
{
public:
    // An empty path makes the table behave as if the option had not been given: contains() is
    // false and value() hands back the caller's default.
    explicit Options(const QString &caFile)
        : m_caFile(caFile)
    { }
    bool queryInterface(const QIfId &, void **out) override
    {
        *out = nullptr;
        return false;
    }
    bool contains(const QString &name) override
    {
        return name == "smtp.caCertificates" && !m_caFile.isEmpty();
    }
    QVariant value(const QString &name, const QVariant &defaultValue) override
    {
        return contains(name) ? QVariant(m_caFile) : defaultValue;
    }

private:
    const QString m_caFile;
};

// Only whole CR LF pairs are replaced. A CR on its own stays in the text and would still make a
// comparison fail.
QString normalized(QString text)
{
    return text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
}

// Given an application with the test certificate among the authorities and a
// queue on a test clock.
class SmtpMailTest : public ::testing::Test
{
protected:
    // The order matters: the certificate's path is an option of the application, and the queue
    // takes the application's log and command line. The capture is attached before the queue is
    // made, so it also sees what the queue logs first.
    void SetUp() override
    {
        m_certificate = testCertificate(kSan);
        // A fatal failure here skips the test body but not TearDown(), which therefore has to cope
        // with a null m_app and a null m_mail.
        ASSERT_FALSE(m_certificate.certificate.isEmpty()) << "openssl could not make a certificate";
        m_app = m_fixture.make({"-smtp.caCertificates", m_certificate.certificate});
        m_app->log()->setFilter(&m_capture);
        m_mail = std::make_unique<QSmtpMail>(
            m_app->log(), m_app->cmdLine(), [this] { return m_now.load(); });
    }
    void TearDown() override
    {
        // The queue goes first because it was given pointers to the application's log and command
        // line. The filter is detached before the application goes, as m_capture belongs to the
        // fixture and not to the log.
        m_mail.reset();
        if (m_app)
            m_app->log()->setFilter(nullptr);
        m_app.reset();
    }
    // The null category selects just the entries logged without one. A refused mail shows the
    // difference: "Can't send mail !" is found here, the server's 550 reply under the recipient's
    // address.
    QStringList smtpLog() { return m_capture.messages("Smtp", QString()); }
    // The sessions and the queue log under the recipient's mail address as category, so that
    // address is what the tests pass here.
    QStringList logFor(const QString &category) { return m_capture.messages("Smtp", category); }
    // The clock counts milliseconds: 1.5 minutes add 90000.
    void advanceMinutes(double minutes) { m_now += qint64(minutes * 60000); }

    AppFixture m_fixture;
    std::unique_ptr<QApp> m_app;
    QTestLogCapture m_capture;
    TestCertificate m_certificate;
    // Milliseconds; the tests depend on differences, not on the start value. It is declared before
    // m_mail so that it outlives the queue, whose clock function reads it.
    std::atomic<qint64> m_now {1700000000000};
    std::unique_ptr<QSmtpMail> m_mail;
};

} // namespace

// One queue serves all rows and is given a new configuration for each, so this also covers
// changing server, connection kind and account on a living queue. A login left over from the row
// before would show up in the rows without an account.
TEST_F(SmtpMailTest, SendsOverEachConnectionKindAndLogsInOnlyWithAnAccount)
{
    struct Row
    {
        const char *mode;
        const char *type;
        bool account;
    };
    // The connection type is matched without regard to case, and a text that names no known kind,
    // such as "anything", means plain TCP.
    const Row rows[] = {
        {"plain", "TCP", false},
        {"plain", "anything", true},
        {"starttls", "tls", true},
        {"starttls", "TLS", false},
        {"ssl", "Ssl", true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(row.mode) + " " + row.type);
        SmtpPeer::Options options;
        options.mode = row.mode;
        options.user = "alarm";
        options.password = "s3cret";
        // In the account rows the server insists on the login, so a mail that arrives there proves
        // that the login came before it.
        options.authRequired = row.account;
        options.certificate = m_certificate;
        SmtpPeer peer(options);
        ASSERT_TRUE(peer.isListening()) << peer.errorText().toStdString();
        QSmtpConfigurationInfo c = smtpConfigurationFor(peer.port(), row.type);
        if (row.account) {
            c.userName = "alarm";
            c.password = "s3cret";
        }
        m_mail->setConfiguration(c);
        ASSERT_TRUE(m_mail->addMail(mailWith("Door opened", "Front door")));
        m_mail->processQueue();
        // processQueue() runs the session to its end before it returns, so the mail is expected to
        // be there already. The 1 ms makes this a check rather than a wait; work moved to the
        // background would need a longer time here.
        ASSERT_TRUE(peer.waitForMails(1, 1)) << smtpLog().join('\n').toStdString();
        const QJsonObject got = peer.mails().value(0);
        EXPECT_EQ(got["mail_from"].toString(), "server@tolmarc.test");
        EXPECT_EQ(
            got["rcpt_tos"].toArray().toVariantList(), QVariantList {"operator@tolmarc.test"});
        EXPECT_EQ(got["from"].toString(), "Tolmarc server <server@tolmarc.test>");
        EXPECT_EQ(got["to"].toString(), "Operator <operator@tolmarc.test>");
        EXPECT_EQ(got["subject"].toString(), "Door opened");
        EXPECT_EQ(normalized(got["text"].toString()), "Front door");
        if (row.account)
            EXPECT_EQ(got["login"].toString(), "alarm");
        else
            EXPECT_TRUE(got["login"].isNull());
        // The server offers AUTH in every row; without an account nothing is tried.
        EXPECT_EQ(peer.authAttempts().size(), row.account ? 1 : 0);
        EXPECT_TRUE(m_mail->queue().isEmpty());
    }
}

// Each row breaks one condition and keeps the other: the untrusted certificates name the right
// host, and those for another host are among the authorities. A row that fails to be refused thus
// tells which of the two checks is gone.
TEST_F(SmtpMailTest, RefusesAServerWhoseCertificateIsNotTrustedOrNamesAnotherHost)
{
    struct Row
    {
        const char *what;
        const char *mode;
        const char *type;
        QString san;
        bool trusted;
    };
    const Row rows[] = {
        {"untrusted, SSL", "ssl", "SSL", kSan, false},
        {"untrusted, STARTTLS", "starttls", "TLS", kSan, false},
        {"other host, SSL", "ssl", "SSL", "DNS:elsewhere.test", true},
        {"other host, STARTTLS", "starttls", "TLS", "DNS:elsewhere.test", true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        SmtpPeer::Options options;
        options.mode = row.mode;
        options.certificate = testCertificate(row.san);
        SmtpPeer peer(options);
        ASSERT_TRUE(peer.isListening()) << peer.errorText().toStdString();
        // The other-host certificate is the one among the authorities.
        Options authorities(row.trusted ? options.certificate.certificate : QString());
        // The rows differ in their authorities, so each makes a mail object of its own instead of
        // using m_mail. The option table is declared before it and so outlives the pointer passed
        // here.
        QSmtpMail mail(m_app->log(), &authorities);
        // sendMail() is called directly, without the queue, so the server and the addresses have
        // to be filled in beforehand.
        const QSmtpMailInfo m
            = QSmtpMail::completed(mailWith("x"), smtpConfigurationFor(peer.port(), row.type));
        // Without this, value(0) below would still find the message of the row before.
        m_capture.clear();
        EXPECT_FALSE(mail.sendMail(m, QSmtpMail::connectionTypeOf(row.type)));
        // A failed certificate check is reported with the same text as a port on which nobody
        // listens.
        EXPECT_EQ(logFor("operator@tolmarc.test").value(0), "Can't connect to host !");
        EXPECT_TRUE(peer.mails().isEmpty());
    }
}

// Calls sendMail() directly, so each failure shows as a plain false with its own log entries,
// without the messages of the queue and its retries. The three cases fail at different stages: at
// the mail, at the login and at the connection.
TEST_F(SmtpMailTest, FailuresOfTheSessionAreLoggedAndReportedAsNotSent)
{
    // A mail the server refuses, a wrong password, a server that is not there.
    SmtpPeer::Options refusing;
    refusing.refuse = -1;
    SmtpPeer refuses(refusing);
    SmtpPeer::Options account;
    account.user = "alarm";
    account.password = "right";
    account.authRequired = true;
    SmtpPeer wantsLogin(account);
    ASSERT_TRUE(refuses.isListening() && wantsLogin.isListening());

    QSmtpConfigurationInfo c = smtpConfigurationFor(refuses.port());
    m_capture.clear();
    EXPECT_FALSE(m_mail->sendMail(QSmtpMail::completed(mailWith("x"), c), QSmtpMail::Tcp));
    // The whole list is compared, so a second entry without a category would fail the test too.
    // The server's own reply is logged separately, under the recipient.
    EXPECT_EQ(smtpLog(), QStringList {"Can't send mail !"});
    EXPECT_TRUE(logFor("operator@tolmarc.test").value(0).startsWith("550"));

    c = smtpConfigurationFor(wantsLogin.port());
    c.userName = "alarm";
    c.password = "wrong";
    m_capture.clear();
    EXPECT_FALSE(m_mail->sendMail(QSmtpMail::completed(mailWith("x"), c), QSmtpMail::Tcp));
    EXPECT_EQ(logFor("operator@tolmarc.test").value(0), "Can't login to smtp server !");
    // Entry 0 is the client's own message and entry 1 the reply of the server, so the order of the
    // two is part of what is checked.
    EXPECT_TRUE(logFor("operator@tolmarc.test").value(1).startsWith("535"))
        << logFor("operator@tolmarc.test").join('\n').toStdString();
    // The password never reaches the log.
    for (const QString &line : m_capture.entries())
        EXPECT_FALSE(line.contains("wrong")) << line.toStdString();

    c = smtpConfigurationFor(closedPort());
    m_capture.clear();
    EXPECT_FALSE(m_mail->sendMail(QSmtpMail::completed(mailWith("x"), c), QSmtpMail::Tcp));
    EXPECT_EQ(logFor("operator@tolmarc.test").value(0), "Can't connect to host !");
    EXPECT_TRUE(refuses.mails().isEmpty());
    EXPECT_TRUE(wantsLogin.mails().isEmpty());
}

TEST_F(SmtpMailTest, HeaderValuesAreEncodedAndCannotStartAHeaderOfTheirOwn)
{
    SmtpPeer peer;
    ASSERT_TRUE(peer.isListening()) << peer.errorText().toStdString();
    QSmtpConfigurationInfo c = smtpConfigurationFor(peer.port());
    // The comma and the quotes force the name into a quoted string with the inner quotes escaped;
    // unquoted, the comma would split the address into two.
    c.senderName = QString::fromUtf8("Zentrale Süd, \"Nord\"");
    m_mail->setConfiguration(c);
    // 30 characters four times make 120 characters or 212 bytes in UTF-8. That is more than one
    // encoded word of at most 75 characters can carry, so the subject has to be split and joined
    // again without loss, including the space at its end.
    const QString longSubject = QString::fromUtf8("Тревога: камера 12 — движение ").repeated(4);
    struct Row
    {
        QString subject;
        QString recipientName;
        QString expectedSubject;
    };
    // CR and LF each become a space, hence the two spaces in the first expected subject: the text
    // survives, but starts no header line. The last subject looks like an encoded word already;
    // sent as it is, the reader would decode it and show another text, so it has to be encoded
    // itself.
    const Row rows[] = {
        {"Alarm\r\nBcc: intruder@evil.test", "Op\r\nCc: other@evil.test",
            "Alarm  Bcc: intruder@evil.test"},
        {longSubject, QString::fromUtf8("Jürgen Ölmann"), longSubject},
        {"=?UTF-8?B?aGk=?= plain", "A. Person", "=?UTF-8?B?aGk=?= plain"},
    };
    for (const Row &row : rows) {
        // The line with just a dot would end the message early in SMTP if it were sent without a
        // second dot.
        QSmtpMailInfo m = mailWith(row.subject, "line one\r\n.\r\n.line three");
        m.smtpRecipientMailAddress = "guard@tolmarc.test";
        m.smtpRecipientName = row.recipientName;
        ASSERT_TRUE(m_mail->addMail(m));
    }
    // One call works off all three mails, as the single wait for three below requires.
    m_mail->processQueue();
    ASSERT_TRUE(peer.waitForMails(3, 1));
    const QList<QJsonObject> got = peer.mails();
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        // The queue is worked from its end.
        const Row &row = rows[2 - i];
        const QJsonObject &mail = got[i];
        EXPECT_EQ(mail["subject"].toString(), row.expectedSubject);
        EXPECT_EQ(mail["rcpt_tos"].toArray().toVariantList(), QVariantList {"guard@tolmarc.test"});
        // The names of the headers are checked, not the raw text, because "Bcc:" and "Cc:" do
        // still appear, harmlessly, inside the subject and the recipient's name.
        const QStringList names = mail["header_names"].toVariant().toStringList();
        EXPECT_FALSE(names.contains("Bcc", Qt::CaseInsensitive));
        EXPECT_FALSE(names.contains("Cc", Qt::CaseInsensitive));
        EXPECT_EQ(mail["from"].toString(),
            QString::fromUtf8("\"Zentrale Süd, \\\"Nord\\\"\" <server@tolmarc.test>"));
        EXPECT_TRUE(mail["to"].toString().endsWith("<guard@tolmarc.test>"));
        // Dot-stuffing keeps lines that begin with a dot.
        EXPECT_EQ(normalized(mail["text"].toString()), "line one\n.\n.line three");
        // 998 characters is the limit for a line of a mail without its CR LF, so long headers must
        // be folded.
        for (const QString &line : mail["raw"].toString().split("\r\n"))
            EXPECT_LE(line.size(), 998);
    }
    // As the order is reversed, got[2] is the mail of the first row and got[1] that of the second.
    // The first name needs quotes because of its colon and "@"; the umlauts of the second need
    // encoding but no quotes.
    EXPECT_EQ(got[2]["to"].toString(), "\"Op  Cc: other@evil.test\" <guard@tolmarc.test>");
    EXPECT_EQ(got[1]["to"].toString(), QString::fromUtf8("Jürgen Ölmann <guard@tolmarc.test>"));
}

TEST_F(SmtpMailTest, AttachmentsArriveAsJpegFilesWithTheirBytes)
{
    SmtpPeer peer;
    ASSERT_TRUE(peer.isListening()) << peer.errorText().toStdString();
    m_mail->setConfiguration(smtpConfigurationFor(peer.port()));
    QSmtpMailInfo m = mailWith("Snapshots");
    // The sizes are edges of base64: nothing at all, one byte with two padding signs, 57 bytes
    // that fill a line of 76 characters exactly, and 3077 bytes that take many lines and leave a
    // remainder of two.
    for (int size : {0, 1, 57, 3 * 1024 + 5}) {
        QByteArray bytes(size, Qt::Uninitialized);
        // Random values from 0 to 255 bring in zero bytes, line ends and bytes above 127, which
        // would suffer if an attachment were treated as text.
        for (char &b : bytes)
            b = char(QRandomGenerator::global()->bounded(256));
        m.smtpAttachement.append(bytes);
    }
    ASSERT_TRUE(m_mail->addMail(m));
    m_mail->processQueue();
    ASSERT_TRUE(peer.waitForMails(1, 1));
    const QJsonObject got = peer.mails().value(0);
    EXPECT_EQ(normalized(got["text"].toString()), "Hello");
    const QJsonArray parts = got["attachments"].toArray();
    // The empty attachment counts as well: it must arrive as a part of its own, or the numbers in
    // the names after it would shift.
    ASSERT_EQ(parts.size(), m.smtpAttachement.size());
    for (int i = 0; i < parts.size(); ++i) {
        const QJsonObject part = parts[i].toObject();
        EXPECT_EQ(part["filename"].toString(), QStringLiteral("image%1.jpg").arg(i));
        EXPECT_EQ(part["content_type"].toString(), "image/jpeg");
        EXPECT_EQ(part["disposition"].toString(), "attachment");
        EXPECT_EQ(QByteArray::fromBase64(part["data"].toString().toLatin1()), m.smtpAttachement[i]);
    }
    // The disposition carries no file name, so the name the reader finds comes from the "name"
    // parameter of Content-Type. The exact bytes are compared because the parsed form above would
    // hide a change in the layout.
    EXPECT_TRUE(got["raw"].toString().contains(
        "Content-Type: image/jpeg; name=\"image0.jpg\"\r\nContent-Transfer-Encoding: "
        "base64\r\nContent-disposition: attachment\r\n\r\n"));
}

// The test clock stands in for more than three hours of pauses. Five retries after the first
// attempt make six attempts in all, and the third timer serves the third retry and the ones after
// it.
TEST_F(SmtpMailTest, RetriesAfterTheThreePausesAndDropsAfterTheLastRetry)
{
    QSmtpConfigurationInfo c = smtpConfigurationFor(closedPort());
    c.retryCount = 5;
    c.timer1 = 1;
    c.timer2 = 30;
    c.timer3 = 60;
    m_mail->setConfiguration(c);
    // The "%1" must come out unchanged in the log, which fails if the subject is put into a text
    // before the other placeholders are filled.
    ASSERT_TRUE(m_mail->addMail(mailWith("Retry %1 me")));
    // Counts the failed attempts since the capture was last cleared; each adds this entry once
    // under the recipient.
    auto attempts = [&] { return logFor("operator@tolmarc.test").count("E-mail not sent !"); };

    // Minutes after the previous failure at which the mail is not yet due,
    // and then due: tried at once, then after 1, 30, 60, 60, 60 minutes.
    const double pauses[] = {1, 30, 60, 60, 60};
    m_mail->processQueue();
    EXPECT_EQ(attempts(), 1);
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        advanceMinutes(pauses[i]); // exactly the pause: not yet
        m_mail->processQueue();
        EXPECT_EQ(attempts(), i + 1);
        ASSERT_EQ(m_mail->queue().size(), 1);
        // The counter goes up when an attempt fails, not when the next one starts: after the first
        // failure it is already 1.
        EXPECT_EQ(m_mail->queue()[0].retries, i + 1);
        // The elapsed time has to be greater than the pause: with timer1 = 1 the mail still waits
        // at 60000 ms and goes at 60001. The next pause counts from the failure this brings about.
        m_now += 1;
        m_mail->processQueue();
        EXPECT_EQ(attempts(), i + 2);
    }
    // The sixth failure finds the five retries used up and removes the mail at once, without
    // another pause.
    EXPECT_TRUE(m_mail->queue().isEmpty());
    EXPECT_EQ(
        logFor("operator@tolmarc.test").count("Too many retries. Email removed from queue !"), 1);
    EXPECT_EQ(logFor("operator@tolmarc.test").first(), "Email added to queue.");
    EXPECT_TRUE(logFor("operator@tolmarc.test").contains("Sending email 'Retry %1 me' retry 5"));

    // With no retries a failed mail goes after its first attempt.
    c.retryCount = 0;
    m_mail->setConfiguration(c);
    // Starts attempts() at zero again for the second half.
    m_capture.clear();
    ASSERT_TRUE(m_mail->addMail(mailWith("Once")));
    m_mail->processQueue();
    EXPECT_EQ(attempts(), 1);
    EXPECT_TRUE(m_mail->queue().isEmpty());
}

// The queue keeps a mail as it was handed in and fills in the defaults when it sends. That is why
// a mail added under the old configuration goes to the server, sender and recipient of the new
// one.
TEST_F(SmtpMailTest, WaitingMailsSurviveAConfigurationChangeAndGoOutWithTheNewOne)
{
    SmtpPeer peer;
    ASSERT_TRUE(peer.isListening()) << peer.errorText().toStdString();
    QSmtpConfigurationInfo broken = smtpConfigurationFor(closedPort());
    m_mail->setConfiguration(broken);
    ASSERT_TRUE(m_mail->addMail(mailWith("Waiting")));
    m_mail->processQueue();
    ASSERT_EQ(m_mail->queue().size(), 1);

    QSmtpConfigurationInfo fixed = smtpConfigurationFor(peer.port());
    fixed.recipientMailAddress = "night@tolmarc.test";
    fixed.senderMailAddress = "new@tolmarc.test";
    m_mail->setConfiguration(fixed);
    // A new configuration neither empties the queue nor makes a waiting mail due; the pause since
    // the last failure still applies.
    ASSERT_EQ(m_mail->queue().size(), 1);
    m_mail->processQueue(); // not due yet
    EXPECT_TRUE(peer.mails().isEmpty());
    // 90 seconds are enough for the first pause of the default configuration, which this test
    // leaves unchanged.
    advanceMinutes(1.5);
    m_mail->processQueue();
    ASSERT_TRUE(peer.waitForMails(1, 1));
    const QJsonObject got = peer.mails().value(0);
    EXPECT_EQ(got["mail_from"].toString(), "new@tolmarc.test");
    EXPECT_EQ(got["rcpt_tos"].toArray().toVariantList(), QVariantList {"night@tolmarc.test"});
    EXPECT_TRUE(m_mail->queue().isEmpty());
}

TEST_F(SmtpMailTest, FillsDefaultsAndGivesTheAccountOnlyToTheConfiguredServer)
{
    QSmtpConfigurationInfo c = smtpConfigurationFor(2525);
    c.userName = "account";
    c.password = "secret";
    struct Row
    {
        const char *what;
        QSmtpMailInfo mail;
        QString host;
        int port;
        QString user;
        QString password;
        QString sender;
        QString recipientName;
    };
    // With nothing set at all, each value checked below has to come from the configuration.
    QSmtpMailInfo empty;
    QSmtpMailInfo own = empty;
    own.smtpServerAddress = "mx.other.test";
    own.smtpServerPort = 587;
    QSmtpMailInfo ownWithAccount = own;
    ownWithAccount.smtpUser = "mine";
    ownWithAccount.smtpPassword = "pw";
    QSmtpMailInfo addressed = empty;
    addressed.smtpSenderMailAddress = "cam@site.test";
    addressed.smtpRecipientMailAddress = "boss@site.test";
    const Row rows[] = {
        {"all defaults", empty, "127.0.0.1", 2525, "account", "secret", "server@tolmarc.test",
            "Operator"},
        {"own server", own, "mx.other.test", 587, "", "", "server@tolmarc.test", "Operator"},
        {"own server and account", ownWithAccount, "mx.other.test", 587, "mine", "pw",
            "server@tolmarc.test", "Operator"},
        {"own addresses", addressed, "127.0.0.1", 2525, "account", "secret", "cam@site.test", ""},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        const QSmtpMailInfo m = QSmtpMail::completed(row.mail, c);
        EXPECT_EQ(m.smtpServerAddress, row.host);
        EXPECT_EQ(m.smtpServerPort, row.port);
        EXPECT_EQ(m.smtpUser, row.user);
        EXPECT_EQ(m.smtpPassword, row.password);
        EXPECT_EQ(m.smtpSenderMailAddress, row.sender);
        EXPECT_EQ(m.smtpRecipientName, row.recipientName);
    }

    // End to end: the configured server wants a login; a mail naming a
    // server of its own reaches that server without the account.
    SmtpPeer::Options options;
    // Both servers offer AUTH but do not demand it, so a mail gets through either way and the
    // attempts they record show what the client chose to do.
    options.user = "account";
    options.password = "secret";
    SmtpPeer configured(options);
    SmtpPeer other(options);
    ASSERT_TRUE(configured.isListening() && other.isListening());
    c.port = configured.port();
    m_mail->setConfiguration(c);
    QSmtpMailInfo elsewhere = mailWith("Elsewhere");
    // The host equals the configured one and only the port differs; even so the mail counts as
    // having a server of its own and gets no account.
    elsewhere.smtpServerAddress = "127.0.0.1";
    elsewhere.smtpServerPort = other.port();
    ASSERT_TRUE(m_mail->addMail(elsewhere));
    ASSERT_TRUE(m_mail->addMail(mailWith("Here")));
    m_mail->processQueue();
    ASSERT_TRUE(configured.waitForMails(1, 1) && other.waitForMails(1, 1));
    EXPECT_EQ(configured.mails()[0]["login"].toString(), "account");
    EXPECT_TRUE(other.authAttempts().isEmpty());
    EXPECT_EQ(other.mails()[0]["subject"].toString(), "Elsewhere");
}

TEST_F(SmtpMailTest, RefusesMailsWithoutOrWithBrokenAddresses)
{
    QSmtpConfigurationInfo c = smtpConfigurationFor(closedPort());
    c.recipientMailAddress.clear();
    m_mail->setConfiguration(c);
    EXPECT_FALSE(m_mail->addMail(mailWith("Nobody")));
    QSmtpMailInfo injected = mailWith("Injected");
    // Put into a command unchecked, the ">" and the line break would end the RCPT command and add
    // a second recipient.
    injected.smtpRecipientMailAddress = "a@b.test>\r\nRCPT TO:<c@d.test";
    EXPECT_FALSE(m_mail->addMail(injected));
    QSmtpMailInfo fine = mailWith("Fine");
    fine.smtpRecipientMailAddress = "a@b.test";
    EXPECT_TRUE(m_mail->addMail(fine));
    EXPECT_EQ(m_mail->queue().size(), 1);
    // mid(1) leaves out an entry logged before the two refusals. The accepted mail adds nothing
    // here, because its message goes under its recipient.
    EXPECT_EQ(smtpLog().mid(1),
        (QStringList {"Address of the sender or recipient is empty, mail won't be added to queue.",
            "Address of the sender or recipient is not valid, mail won't be added to queue."}));

    // Defaults that went away before the mail was sent: dropped then.
    QSmtpMailInfo later = mailWith("Later");
    c.recipientMailAddress = "op@b.test";
    m_mail->setConfiguration(c);
    ASSERT_TRUE(m_mail->addMail(later));
    // The address was there when the mail was added and is gone when it is sent, so the check in
    // addMail() alone is not enough and processQueue() has to repeat it.
    c.recipientMailAddress.clear();
    m_mail->setConfiguration(c);
    m_capture.clear();
    // Dropping one mail must not stop the others: "Fine" has an address of its own, fails only at
    // the closed port and stays for a retry.
    m_mail->processQueue();
    EXPECT_TRUE(
        m_mail->queue().size() == 1 && m_mail->queue()[0].mail.smtpMessageSubject == "Fine");
    EXPECT_TRUE(smtpLog().contains(
        "Address of the sender or recipient is empty, mail removed from queue."));
}

TEST(MimeMessage, EncodesHeaderTextAndFoldsLongValues)
{
    EXPECT_EQ(MimeInternal::encodeHeaderText("Plain text"), "Plain text");
    EXPECT_EQ(MimeInternal::encodeHeaderText("a\r\nb"), "a  b");
    // The letter is the two bytes C3 BC in UTF-8, which base64 turns into "w7w=".
    EXPECT_EQ(MimeInternal::encodeHeaderText(QString::fromUtf8("ü")), "=?UTF-8?B?w7w=?=");
    // 300 characters of three bytes each are 900 bytes or 1200 base64 characters, so many encoded
    // words are needed. trimmed() takes off the CR and the folding space, which do not count
    // towards the 75.
    const QByteArray folded = MimeInternal::encodeHeaderText(QString(300, QChar(0x20ac)));
    for (const QByteArray &line : folded.split('\n'))
        EXPECT_LE(line.trimmed().size(), 75);
    EXPECT_FALSE(MimeInternal::isValidAddress("a b@c"));
    EXPECT_FALSE(MimeInternal::isValidAddress(QString::fromUtf8("ä@c")));
    EXPECT_TRUE(MimeInternal::isValidAddress("first.last+tag@example.test"));
}

TEST(SmtpClient, AServerThatDoesNotSpeakSmtpFailsTheSessionInTime)
{
    // A server that sends the given bytes when a client connects, then stays
    // silent with the connection open.
    const char *script = "import socket,sys,time\n"
                         "s=socket.socket(); s.bind(('127.0.0.1',0)); s.listen(1)\n"
                         "print('PORT',s.getsockname()[1],flush=True)\n"
                         "c,_=s.accept(); c.sendall(sys.argv[1].encode()); time.sleep(60)\n";
    struct Row
    {
        const char *what;
        QString sent;
        QString response;
    };
    // The response expected is what was received in complete lines, without the line end. The
    // endless line has no end within three times the limit and yields nothing. "220-" with a
    // hyphen announces further lines, so the client goes on waiting and fails at its timeout, with
    // the first line kept.
    const Row rows[] = {
        {"refusing greeting", "554 not for you\r\n", "554 not for you"},
        {"not SMTP", "HTTP/1.1 400 Bad Request\r\n", "HTTP/1.1 400 Bad Request"},
        {"endless line", QString(3 * SmtpClient::kMaxLineBytes, QLatin1Char('7')), ""},
        {"silent", "", ""},
        {"half a multi-line greeting", "220-hello\r\n", "220-hello"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        QProcess server;
        server.start(TOLMARC_PYTHON, {"-c", script, row.sent});
        QDeadlineTimer deadline(30000);
        // Ends with the first full line, with the end of the process or after 30 seconds, so a
        // script that cannot start does not hang the test.
        while (!server.canReadLine() && server.state() != QProcess::NotRunning
            && !deadline.hasExpired())
            server.waitForReadyRead(100);
        // For "PORT 40123" value(1) is "40123"; a missing line or a different text gives 0 and
        // fails the next check.
        const int port = server.readLine().trimmed().split(' ').value(1).toInt();
        ASSERT_GT(port, 0) << server.readAllStandardError().toStdString();
        SmtpClient client("127.0.0.1", port, SmtpClient::TcpConnection);
        // Keeps the silent rows short. The limit of 20 seconds below is wide for slow machines,
        // yet well under the 60 seconds for which the server holds the connection.
        client.setResponseTimeoutMs(500);
        QElapsedTimer elapsed;
        elapsed.start();
        EXPECT_FALSE(client.connectToHost());
        EXPECT_LT(elapsed.elapsed(), 20000);
        EXPECT_EQ(client.responseText(), row.response);
        client.quit();
        // The script would otherwise sleep on for the rest of its minute.
        server.kill();
        server.waitForFinished(10000);
    }
}
