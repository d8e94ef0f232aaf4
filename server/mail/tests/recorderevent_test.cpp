// A recorder event delivered by the recorder simulator to the event server
// fires a scheduler task whose "Send e-mail" action mails the event's message
// to the test's mail server; an event the task's filter does not pass sends
// nothing.

#include "smtppeer.h"

#include "server/events/coreplugindvrevents.h"
#include "server/events/dvreventsserver.h"
#include "server/events/dvrschedulerevent.h"
#include "server/mail/corepluginsmtp.h"
#include "server/mail/smtpmail.h"

#include "server/database/databasemanager.h"

#include "messages/dvr_events_messages/dvreventsmessages.h"
#include "messages/smtp_messages/smtpmessages.h"

#include "scheduler/ifscheduleritemfactory.h"
#include "scheduler/schedulerappmodule.h"
#include "scheduler/schedulertask.h"

#include "media/eventtexts.h"
#include "media/mediaappmodule.h"

#include "framework/frameworkappmodule.h"
#include "framework/msg.h"

#include "core/app.h"
#include "core/coreconnectionmanager.h"
#include "core/ifobjectmanager.h"
#include "core/ifobjectproxy.h"
#include "core/ifsettings.h"

#include "tests/support/appfixture.h"
#include "tests/support/framework/nettestsupport.h"
#include "tests/support/runon.h"
#include "tests/support/waitfor.h"

#include <QJsonArray>
#include <QSettings>

#include <gtest/gtest.h>

#include <memory>

using namespace mailtest;
using namespace tolmarc::test;

namespace {

const QString kSmtpObject = QStringLiteral("object.smtp..tolmarc");
// Written to the server's settings and passed to the simulator; the two must agree for a delivery
// to be accepted.
const QString kPassword = QStringLiteral("rec-secret");

QIfHolder<IfSettings> coreGroup(QApp &app, const QString &name)
{
    QIfHolder<IfSettings> settings;
    EXPECT_TRUE(app.settingsManager()->coreGroup(name, settings.slot()));
    return settings;
}

} // namespace

// The order of the set-up matters: plug-ins before initApplication, the recorders' password before
// the connection, the mail configuration and the enabled task before the first event.
TEST(MailFromRecorderEvent, AMatchingEventFromTheSimulatorArrivesAsOneMail)
{
    SmtpPeer smtp;
    ASSERT_TRUE(smtp.isListening()) << smtp.errorText().toStdString();

    AppFixture fixture {{qFrameworkAppModule(), qMediaAppModule(), qSchedulerAppModule()}};
    // Port 0 lets the system choose a free port; the number is read from the server once it is
    // bound.
    std::unique_ptr<QApp> app
        = fixture.make({"-dvrEvents.port", "0", "-dvrEvents.interface", "127.0.0.1"});
    ASSERT_TRUE(app->pluginManagerObject().addPlugin(new QDatabaseManager("tolmarc", true)));
    auto *events = new QCorePluginDvrEvents("tolmarc", 1);
    ASSERT_TRUE(app->pluginManagerObject().addPlugin(events));
    auto *mail = new QCorePluginSmtp("tolmarc", 100);
    ASSERT_TRUE(app->pluginManagerObject().addPlugin(static_cast<IfPlugin *>(mail)));
    app->initApplication();
    {
        // The recorders' password, in the server's settings before it connects.
        QSettings file(
            app->settingsManager()->root() + "/core/DvrEventsServer.ini", QSettings::IniFormat);
        file.setValue("DvrEventsServer/password", kPassword);
        // Writes the file at once, so that the password is on disk before the server reads it, and
        // makes the status below meaningful.
        file.sync();
        ASSERT_EQ(file.status(), QSettings::NoError);
    }
    ASSERT_TRUE(app->connectionManagerObject()->connect("local", "admin", ""));
    // The bound port stays 0 until the server listens, so this waits for the start and makes the
    // number usable.
    ASSERT_TRUE(waitFor([&] { return events->server()->boundPort() != 0; }, 60000));
    const int eventPort = events->server()->boundPort();

    {
        QIfHolder<QSmtpSetConfiguration> set = qIoCreate<QSmtpSetConfiguration>(app->ioManager());
        QSmtpConfigurationInfo &c = set->requestRecord().smtpConfiguration;
        c.host = QStringLiteral("127.0.0.1");
        c.port = smtp.port();
        c.senderMailAddress = QStringLiteral("server@tolmarc.test");
        c.recipientMailAddress = QStringLiteral("operator@tolmarc.test");
        app->objectManager()->object<IfObjectProxy>(kSmtpObject)->request(set.get());
        // The request is answered asynchronously; set must hold the command until it has finished.
        ASSERT_TRUE(waitFor([&] { return set->isFinished(); }, 60000));
        ASSERT_EQ(set->status(), 1);
    }

    // The task on the core task scheduler, where its event hears the
    // published events: recorder events of type 2 mail their message.
    QIfHolder<IfSettings> taskGroup = coreGroup(*app, "mailtest.alarm");
    // The item groups are named by the task's group and the item id. The holders are declared
    // before the task and so outlive it.
    QIfHolder<IfSettings> eventGroup = coreGroup(*app, "mailtest.alarm.DvrSchedulerEvent.001");
    QIfHolder<IfSettings> actionGroup = coreGroup(*app, "mailtest.alarm.QSmtpScheduler.001");
    IfTaskScheduler *core = app->taskScheduler();
    std::unique_ptr<QSchedulerTask> task;
    // Items and commands are used without locks, so the task is built, set up and later destroyed
    // on the core scheduler's thread. The result of the function comes back to the assertion.
    ASSERT_TRUE(runOn(core, [&] {
        task = std::make_unique<QSchedulerTask>(app.get(), taskGroup.get(), "alarm");
        IfSchedulerItemFactory *factory = app->schedulerItemFactory();
        IfSchedulerEvent *event = factory->createEvent(
            "DvrSchedulerEvent", task.get(), eventGroup.get(), core, "DvrSchedulerEvent.001");
        IfSchedulerAction *action = factory->createAction(
            "QSmtpScheduler", task.get(), actionGroup.get(), core, "QSmtpScheduler.001");
        if (!event || !action || !task->addEvent(event) || !task->addAction(action))
            return false;
        QIfHolder<QDvrSetSchedulerEvent> filter
            = qIoCreate<QDvrSetSchedulerEvent>(app->ioManager());
        filter->requestRecord().deviceId = "tolmarc";
        // The type separates the two deliveries below: 3 is dropped and 2 passes.
        filter->requestRecord().type = 2;
        filter->requestRecord().severity = -1;
        filter->requestRecord().source = -1;
        event->handleCommand(filter.get());
        QIfHolder<QSmtpSetSchedulerMail> setMail
            = qIoCreate<QSmtpSetSchedulerMail>(app->ioManager());
        // Neither server nor recipient is set, so the mail depends on the configuration sent
        // above.
        setMail->requestRecord().smtpMail.smtpMessageSubject
            = "Recorder %DvrEventType%: %DvrEventMessage%";
        setMail->requestRecord().smtpMail.smtpMessageText = "From %SourceName%";
        action->handleCommand(setMail.get());
        // Enabled last, when the filter and the mail are both in place.
        task->setEnabled(true);
        return filter->status() == 1 && setMail->status() == 1;
    }));

    // The event the filter drops first, then the matching one: events are
    // handled in order and mails queued in order, so a mail of the first one
    // would come before the second one's.
    auto deliver = [&](const QStringList &options) {
        nettest::Peer recorder(
            QStringList {"send", QString::number(eventPort), "--password", kPassword} + options,
            "dvreventpeer.py");
        // Waits until the simulator has exited, so one delivery is over before the next begins.
        EXPECT_EQ(recorder.finish(60000), 0) << recorder.errors().toStdString();
        return recorder.lines();
    };
    // The simulator reports "done c0" for the dropped event as well, so its missing mail is the
    // filter's doing and not a failed delivery.
    EXPECT_TRUE(deliver({"--dvr", "rec1", "--type", "3"}).contains("done c0"));
    EXPECT_TRUE(deliver({"--dvr", "rec2", "--type", "2"}).contains("done c0"));

    ASSERT_TRUE(smtp.waitForMails(1, 60000));
    // An empty queue means that no further mail is waiting, which gives the count of one below its
    // weight.
    EXPECT_TRUE(waitFor([&] { return mail->mail()->queue().isEmpty(); }, 60000));
    const QList<QJsonObject> mails = smtp.mails();
    ASSERT_EQ(mails.size(), 1);
    // The type markup becomes the type's text and not the number 2; "c0-e0" is the message of the
    // simulated event.
    EXPECT_EQ(mails[0]["subject"].toString(), "Recorder " + dvrEventTypeText(2) + ": c0-e0");
    EXPECT_EQ(mails[0]["text"].toString().trimmed(), "From IN1");
    EXPECT_EQ(
        mails[0]["rcpt_tos"].toArray().toVariantList(), QVariantList {"operator@tolmarc.test"});

    // The task must go while the core scheduler's thread still runs, and before the application it
    // points to is shut down.
    runOn(core, [&] { task.reset(); });
    app->connectionManagerObject()->disconnect();
    app->exitApplication();
}
