// The plug-in "SmtpClient" in a running application: the commands of
// "object.smtp" with their access rule, the stored configuration and its
// protected password, the worker thread sending queued mails, and the
// "Send e-mail" action fired through a scheduler task.

#include "smtppeer.h"

#include "server/mail/corepluginsmtp.h"
#include "server/mail/smtpmail.h"
#include "server/mail/smtpscheduler.h"

#include "messages/smtp_messages/smtpmessages.h"

#include "scheduler/ifscheduleritemfactory.h"
#include "scheduler/schedulerappmodule.h"
#include "scheduler/schedulertask.h"

#include "media/mediaappmodule.h"

#include "framework/cmd.h"
#include "framework/frameworkappmodule.h"
#include "framework/iotype.h"
#include "framework/protectedvalue.h"

#include "core/app.h"
#include "core/coreconnectionmanager.h"
#include "core/ifobjectmanager.h"
#include "core/ifobjectproxy.h"
#include "core/ifsettings.h"
#include "core/ifuserex.h"

#include "tests/support/appfixture.h"
#include "tests/support/deviceuser.h"
#include "tests/support/framework/objectcommand.h"
#include "tests/support/waitfor.h"

#include <QDate>
#include <QJsonArray>

#include <gtest/gtest.h>

#include <functional>

using namespace mailtest;
using namespace tolmarc::test;

namespace {

const QString kSmtp = QStringLiteral("object.smtp..tolmarc");

using tolmarc::test::DeviceUser;

// An event item that fires when the test says so.
class FiringEvent final : public IfSchedulerEvent
{
public:
    bool queryInterface(const QIfId &id, void **out) override
    {
        return qIfQueryOwned<IfUnknownInterface, IfUnknownDeleteable, IfSchedulerEvent>(
            this, id, out);
    }
    void deleteThis() override { delete this; }
    QString itemId() override { return QStringLiteral("Firing.001"); }
    QString text() override { return QStringLiteral("Fires"); }
    bool isActive() override { return false; }
    QSchedulerDescriptions parameters() override { return {}; }
    void handleCommand(IfCmdBase *) override { }
};

// A configuration with sender and recipient, so that a mail with nothing but a subject is
// complete. Connection type, user and password keep the record's defaults; a test that needs them
// sets them itself.
QSmtpConfigurationInfo configurationFor(int port)
{
    QSmtpConfigurationInfo c;
    c.host = QStringLiteral("127.0.0.1");
    c.port = port;
    c.senderMailAddress = QStringLiteral("server@tolmarc.test");
    c.recipientMailAddress = QStringLiteral("operator@tolmarc.test");
    c.recipientName = QStringLiteral("Operator");
    return c;
}

// Given a running application with the mail plug-in, whose worker runs the
// queue every 100 ms.
class SmtpPluginTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Made for the address that configurationFor uses as host, and before start, which passes
        // it to the application as the CA certificate.
        m_certificate = testCertificate(QStringLiteral("IP:127.0.0.1"));
        ASSERT_FALSE(m_certificate.certificate.isEmpty());
        start();
    }
    void TearDown() override { finish(); }

    // Also called in the middle of a test, after finish, to restart the application on the same
    // fixture and so on the same stored settings. The plug-in must be added before
    // initApplication. Each call replaces m_plugin, so a pointer taken from the earlier plug-in
    // must not be used afterwards.
    void start()
    {
        m_app = m_fixture.make({"-smtp.caCertificates", m_certificate.certificate});
        m_plugin = new QCorePluginSmtp(QStringLiteral("tolmarc"), 100);
        ASSERT_TRUE(m_app->pluginManagerObject().addPlugin(static_cast<IfPlugin *>(m_plugin)));
        m_app->initApplication();
        ASSERT_TRUE(m_app->connectionManagerObject()->connect("local", "admin", ""));
    }
    void finish() { stopApplication(m_app); }

    // Runs one command against the SMTP object and returns it, so that the caller can read its
    // status and response. Without fill the request goes out with its default record.
    template <class Cmd>
    QIfHolder<Cmd> send(
        std::function<void(typename Cmd::Request &)> fill = nullptr, IfUserEx *user = nullptr)
    {
        return runObjectCommand<Cmd>(*m_app, kSmtp, fill, user);
    }
    // The assertion leaves only this helper: a refused configuration is recorded as a failure, but
    // the calling test goes on.
    void configure(const QSmtpConfigurationInfo &c)
    {
        auto set = send<QSmtpSetConfiguration>(
            [&](QSmtpSetConfigurationReq &r) { r.smtpConfiguration = c; });
        ASSERT_EQ(set->status(), 1);
    }
    QIfHolder<IfSettings> group(const QString &name)
    {
        QIfHolder<IfSettings> settings;
        EXPECT_TRUE(m_app->settingsManager()->coreGroup(name, settings.slot()));
        return settings;
    }

    // Declared before m_app, so it is destroyed after the application made from it.
    AppFixture m_fixture {{qFrameworkAppModule(), qMediaAppModule(), qSchedulerAppModule()}};
    std::unique_ptr<QApp> m_app;
    QCorePluginSmtp *m_plugin = nullptr; // owned by the plug-in manager
    TestCertificate m_certificate;
};

} // namespace

TEST_F(SmtpPluginTest, OnlyAdministratorsOfTheServerUseTheCommands)
{
    // The two users differ only in the administrator flag. Status 4 is the denial, and the last
    // Get with status 1 shows that it came from the user and not from the command.
    QIfHolder<DeviceUser> user(new DeviceUser(false));
    QIfHolder<DeviceUser> admin(new DeviceUser(true));
    EXPECT_EQ(send<QSmtpGetConfiguration>(nullptr, user.get())->status(), 4);
    EXPECT_EQ(send<QSmtpSetConfiguration>(nullptr, user.get())->status(), 4);
    EXPECT_EQ(send<QSmtpSendMail>(nullptr, user.get())->status(), 4);
    EXPECT_EQ(m_plugin->mail()->configuration().port, 25); // unchanged
    EXPECT_EQ(send<QSmtpGetConfiguration>(nullptr, admin.get())->status(), 1);
}

TEST_F(SmtpPluginTest, QueuedMailsAreSentByTheWorkerAndRefusedMailsFail)
{
    SmtpPeer peer;
    ASSERT_TRUE(peer.isListening()) << peer.errorText().toStdString();
    QSmtpConfigurationInfo c = configurationFor(peer.port());
    // With no default recipient, a mail that names none cannot be completed. It is refused when it
    // is added, before it reaches the queue, and the command ends with status 2.
    c.recipientMailAddress.clear();
    configure(c);
    auto refused
        = send<QSmtpSendMail>([](QSmtpSendMailReq &r) { r.smtpMail.smtpMessageSubject = "x"; });
    EXPECT_EQ(refused->status(), 2);
    auto queued = send<QSmtpSendMail>([](QSmtpSendMailReq &r) {
        r.smtpMail.smtpMessageSubject = "From a client";
        r.smtpMail.smtpRecipientMailAddress = "client@tolmarc.test";
    });
    EXPECT_EQ(queued->status(), 1);
    ASSERT_TRUE(peer.waitForMails(1));
    // The first mail to arrive is the second one sent, so the refused mail was not queued ahead of
    // it.
    EXPECT_EQ(peer.mails()[0]["subject"].toString(), "From a client");
    EXPECT_EQ(peer.mails()[0]["rcpt_tos"].toArray().toVariantList(),
        QVariantList {"client@tolmarc.test"});
}

TEST_F(SmtpPluginTest, TheStoredPasswordIsProtectedNeverAnsweredAndKeptWhenSentBackEmpty)
{
    SmtpPeer::Options options;
    // The peer offers STARTTLS and demands a login, so a mail arrives only when the client
    // upgrades the connection and still holds the right password. The mails "One" and "Two" below
    // rest on this.
    options.mode = "starttls";
    options.certificate = m_certificate;
    options.user = "alarm";
    options.password = "p4ss word";
    options.authRequired = true;
    SmtpPeer peer(options);
    ASSERT_TRUE(peer.isListening()) << peer.errorText().toStdString();
    QSmtpConfigurationInfo c = configurationFor(peer.port());
    c.connectionType = "tls";
    c.userName = "alarm";
    c.password = "p4ss word";
    // These two values are followed through the test: timer2 must come back in the answer,
    // retryCount after the restart.
    c.retryCount = 2;
    c.timer2 = 7;
    configure(c);

    // Read from the settings group itself, past the command, to see what is really stored.
    const QString stored = group("SmtpConfig")->value("SmtpPassword").toString();
    EXPECT_TRUE(QProtectedValues::isProtected(stored));
    EXPECT_FALSE(stored.contains("p4ss"));
    auto got = send<QSmtpGetConfiguration>();
    QSmtpConfigurationInfo answered = got->responseRecord().smtpConfiguration;
    EXPECT_TRUE(answered.password.isEmpty());
    EXPECT_EQ(answered.userName, "alarm");
    EXPECT_EQ(answered.timer2, 7);

    // The console sends back what it read: the password stays.
    answered.senderName = "Renamed";
    // Host, port and user are unchanged here and the password is empty, which is the one case
    // where the held password stays.
    configure(answered);
    EXPECT_TRUE(
        QProtectedValues::isProtected(group("SmtpConfig")->value("SmtpPassword").toString()));
    EXPECT_EQ(send<QSmtpSendMail>([](QSmtpSendMailReq &r) {
        r.smtpMail.smtpMessageSubject = "One";
    })->status(),
        1);
    ASSERT_TRUE(peer.waitForMails(1));
    // The login name shows that the mail went out authenticated, although the last configuration
    // sent had no password.
    EXPECT_EQ(peer.mails()[0]["login"].toString(), "alarm");

    // Sent back empty to another server, port or user, the password is not
    // kept: the configuration is refused and stays as it was.
    const struct
    {
        const char *change;
        std::function<void(QSmtpConfigurationInfo &)> apply;
    } moves[] = {
        {"host", [](QSmtpConfigurationInfo &m) { m.host = "localhost"; }},
        {"port", [](QSmtpConfigurationInfo &m) { m.port += 1; }},
        {"user", [](QSmtpConfigurationInfo &m) { m.userName = "other"; }},
    };
    // Each pass changes one field. For the port, p + 1 with an empty password is refused with
    // status 5, then p + 1 with "n3w" is accepted, and the end of the pass goes back to p for the
    // next one.
    for (const auto &move : moves) {
        SCOPED_TRACE(move.change);
        QSmtpConfigurationInfo moved = answered;
        move.apply(moved);
        moved.senderName = "Moved";
        EXPECT_EQ(send<QSmtpSetConfiguration>([&](QSmtpSetConfigurationReq &r) {
            r.smtpConfiguration = moved;
        })->status(),
            5);
        // The refused request also carried the sender name "Moved". Finding "Renamed" shows that
        // the request was dropped as a whole and not just its password.
        EXPECT_EQ(m_plugin->mail()->configuration().senderName, "Renamed");
        EXPECT_EQ(m_plugin->mail()->configuration().password, "p4ss word");
        // Given again, it is taken.
        moved.password = "n3w";
        configure(moved);
        EXPECT_EQ(m_plugin->mail()->configuration().password, "n3w");
        // Going back is itself a change of server, port or user, so the password must be given: c
        // carries it. Only then can answered, with its empty password, be accepted again and
        // restore the sender name.
        configure(c);
        answered.senderName = "Renamed";
        configure(answered);
    }
    EXPECT_TRUE(m_fixture.logTexts().contains(
        "Smtp: SMTP configuration refused: the password must be given again when the server, "
        "port or user changes"));

    // After a restart the configuration comes from the settings, a plain
    // password of an older file included; the lower-case "tls" still selects
    // STARTTLS, which the server requires.
    group("SmtpConfig")->setValue("SmtpPassword", "p4ss word");
    // The peer keeps running across the restart, so the mail "Two" is its second and is found at
    // index 1.
    finish();
    start();
    const QSmtpConfigurationInfo loaded = m_plugin->mail()->configuration();
    EXPECT_EQ(loaded.connectionType, "tls");
    EXPECT_EQ(loaded.senderName, "Renamed");
    EXPECT_EQ(loaded.retryCount, 2);
    EXPECT_EQ(loaded.password, "p4ss word");
    EXPECT_EQ(send<QSmtpSendMail>([](QSmtpSendMailReq &r) {
        r.smtpMail.smtpMessageSubject = "Two";
    })->status(),
        1);
    ASSERT_TRUE(peer.waitForMails(2));
    EXPECT_EQ(peer.mails()[1]["subject"].toString(), "Two");
}

TEST_F(SmtpPluginTest, AFiredTaskSendsTheActionsMailWithVariablesAndAttachments)
{
    // Two mail servers, so that the one that receives a mail tells whether the action's own server
    // or the configured one was used.
    SmtpPeer configured;
    SmtpPeer own;
    ASSERT_TRUE(configured.isListening() && own.isListening());
    configure(configurationFor(configured.port()));

    QSchedulerTask task(m_app.get(), group("mailtest.t").get(), "t");
    auto *event = new FiringEvent;
    ASSERT_TRUE(task.addEvent(event));
    // The group's name is the task's group followed by the item id, which is where a task rebuilt
    // from "mailtest.t" finds the action's parameters. The scheduler may be null because the
    // action ignores it.
    IfSchedulerAction *action = m_app->schedulerItemFactory()->createAction("QSmtpScheduler", &task,
        group("mailtest.t.QSmtpScheduler.001").get(), nullptr, "QSmtpScheduler.001");
    ASSERT_NE(action, nullptr);
    ASSERT_TRUE(task.addAction(action));
    // The group is still empty, so the action loads neither a subject nor a text.
    EXPECT_EQ(action->text(), "SMTP (item not configured)");

    QIfHolder<QSmtpSetSchedulerMail> set = qIoCreate<QSmtpSetSchedulerMail>(m_app->ioManager());
    // A reference into the command's record, valid while set holds the command; the attachments
    // are compared with it at the end.
    QSmtpMailInfo &mail = set->requestRecord().smtpMail;
    mail.smtpMessageSubject = "Alarm on %SourceName% at %Time%";
    // %Unknown% directly follows another markup and must vanish without harming it. The line after
    // the break looks like a header and must stay part of the text.
    mail.smtpMessageText = "Event: %EventInfo%%Unknown% from %SourceName%\r\nBcc: x@evil.test";
    // Bytes outside ASCII, an empty attachment, and one whose 4000 bytes become 5336 base64
    // characters and so span many lines.
    mail.smtpAttachement = {QByteArray("\xff\xd8one", 5), QByteArray(), QByteArray(4000, 'j')};
    mail.smtpServerAddress = "127.0.0.1";
    mail.smtpServerPort = own.port();
    action->handleCommand(set.get());
    EXPECT_EQ(set->status(), 1);
    EXPECT_EQ(action->text(), "Send mail to default recipient");
    QIfHolder<QSmtpGetSchedulerMail> get = qIoCreate<QSmtpGetSchedulerMail>(m_app->ioManager());
    action->handleCommand(get.get());
    EXPECT_EQ(get->responseRecord().smtpMail.smtpServerPort, own.port());
    QIfHolder<QSmtpSendMail> other = qIoCreate<QSmtpSendMail>(m_app->ioManager());
    // A command the action does not handle is cancelled, which gives status 3.
    action->handleCommand(other.get());
    EXPECT_EQ(other->status(), 3);

    // Camera 1 and the time replace the markups in the mail that is sent; the action's own
    // template keeps them, as the second firing shows.
    task.fireEvent(event, {{"SourceName", "Camera 1"}, {"Time", "12:00:05"}});
    ASSERT_TRUE(own.waitForMails(1));
    QJsonObject got = own.mails()[0];
    EXPECT_EQ(got["subject"].toString(), "Alarm on Camera 1 at 12:00:05");
    // The details of the firing event fill %EventInfo%; an unknown name goes.
    const QString info = QStringLiteral("Fires, Camera 1, %1 12:00:05")
                             .arg(QDate::currentDate().toString(Qt::TextDate));
    // Line ends are made uniform before the comparison. The expected text is "Event: Fires, Camera
    // 1, <date> 12:00:05 from Camera 1", then the Bcc line unchanged.
    EXPECT_EQ(got["text"].toString().replace("\r\n", "\n"),
        QStringLiteral("Event: %1 from Camera 1\nBcc: x@evil.test").arg(info));
    // The action named a server but no recipient, so the configured recipient is filled in, and
    // the Bcc line in the text has added no other.
    EXPECT_EQ(got["rcpt_tos"].toArray().toVariantList(), QVariantList {"operator@tolmarc.test"});
    const QJsonArray parts = got["attachments"].toArray();
    ASSERT_EQ(parts.size(), 3);
    for (int i = 0; i < 3; ++i) {
        // The number is the position in the list and the empty attachment is counted too, so the
        // names run from image0.jpg to image2.jpg.
        EXPECT_EQ(parts[i].toObject()["filename"].toString(), QStringLiteral("image%1.jpg").arg(i));
        EXPECT_EQ(parts[i].toObject()["content_type"].toString(), "image/jpeg");
        EXPECT_EQ(QByteArray::fromBase64(parts[i].toObject()["data"].toString().toLatin1()),
            mail.smtpAttachement[i]);
    }

    // Rebuilt from its stored parameters, the action has no server of its
    // own: the configured one takes the mail.
    EXPECT_TRUE(task.removeEvent("Firing.001"));
    // Opened on the same settings group as the first task, so it restores the action by itself.
    // Both event objects use the id "Firing.001"; the first was removed before the second is
    // added.
    QSchedulerTask again(m_app.get(), group("mailtest.t").get(), "t");
    IfSchedulerAction *rebuilt = again.findAction("QSmtpScheduler.001");
    ASSERT_NE(rebuilt, nullptr);
    auto *second = new FiringEvent;
    ASSERT_TRUE(again.addEvent(second));
    again.fireEvent(second, {{"SourceName", "Camera 2"}});
    ASSERT_TRUE(configured.waitForMails(1));
    // The task's own Time fills the markup now.
    EXPECT_TRUE(configured.mails()[0]["subject"].toString().startsWith("Alarm on Camera 2 at "));
    // Together with the check before it, this proves that something follows "at ": an empty time
    // would leave exactly this text.
    EXPECT_NE(configured.mails()[0]["subject"].toString(), "Alarm on Camera 2 at ");
    // Still one mail: the action's own server was held in memory only and is gone after the
    // rebuild.
    EXPECT_EQ(own.mails().size(), 1);
}
