// Recorder events in the console end to end against the real server
// `Tolmarc -c`: an administrator's console with the recorder and recorder
// events plug-ins, two recorders added through the server's commands (one in
// a subgroup), and the recorder simulator sending events as each of them.
// The live view, the event browser and the recorder list are checked against
// what the server's database holds after each step.

#include "client/plugins/dvrevents/dvreventsbrowser.h"
#include "client/plugins/dvrevents/dvreventsliveview.h"
#include "client/plugins/dvrevents/dvreventstree.h"
#include "client/plugins/dvrevents/kivplugindvrevents.h"
#include "client/plugins/dvrevents/recentdvreventslist.h"
#include "client/plugins/dvrs/dvrlistview.h"
#include "client/plugins/dvrs/kivplugindvrs.h"
#include "client/shell/viewmanager.h"
#include "client/widgets/cmddialog.h"
#include "client/widgets/connectionmanager.h"
#include "client/widgets/popuprunner.h"
#include "client/widgets/xmlcombobox.h"
#include "client/widgets/xmltreewidget.h"
#include "client/window/kiv.h"
#include "core/app.h"
#include "core/ifplugin.h"
#include "dvrcontroller/ifdvrcontroller.h"
#include "media/schemahelpers.h"
#include "messages/dvr_manager_messages/dvrmanagermessages.h"
#include "tests/support/client/shell/promptrecorder.h"
#include "tests/support/client/shell/screenshot.h"
#include "tests/support/client/window/kivfixture.h"
#include "tests/support/client/window/serverdatabase.h"
#include "tests/support/client/window/serverlogin.h"
#include "tests/support/client/window/tolmarcservertest.h"
#include "tests/support/framework/nettestsupport.h"
#include "tests/support/waitfor.h"

#include <QComboBox>
#include <QDateTime>
#include <QDateTimeEdit>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <gtest/gtest.h>

using tolmarc::test::KivFixture;
using tolmarc::test::PromptRecorder;
using tolmarc::test::waitFor;

namespace {

// The account is given the ids "rec1" and "rec2" when it is created, before recorders with these
// ids exist.
const QString kLogin = QStringLiteral("events68");
const QString kPassword = QStringLiteral("Events-pw-68");
// The object that the recorder commands in run() are addressed to.
const QString kDvrs = QStringLiteral("object.dvrs..tolmarc");
// The figures are chosen so that the recorder list has to convert them; the checks near the end of
// the test expect the converted texts.
const QString kReport = QStringLiteral(
    "<report appUptime=\"125\" sysUptime=\"1500\" recordTime=\"59\" recordSize=\"1536\""
    " recordUsed=\"57\"><device name=\"d\"/></report>");

// Supplies the two ways the test acts on the server: send() plays a recorder on the events port,
// and run() issues an administrator's command from a console.
class DvrEventsConsoleTest : public tolmarc::test::TolmarcServerTest
{
protected:
    // Runs the recorder simulator once; true when every event was
    // acknowledged.
    bool send(const QStringList &options)
    {
        // The simulator is a separate process; the given options are added after the port and
        // password that each run needs.
        nettest::Peer peer(QStringList {"send", QString::number(m_server->eventsPort()),
                               "--password", tolmarc::test::TolmarcServer::kEventPassword}
                + options,
            "dvreventpeer.py");
        const bool done = peer.waitForLine(QStringLiteral("finished"), 20000);
        // Needs the closing line within 20 s and at least one line starting with "ack ". A
        // simulator that finished without an acknowledgement counts as failed.
        return done && peer.lines().filter(QRegularExpression("^ack ")).size() > 0;
    }

    // Runs the command through the console's command dialog, without a parent widget, and passes
    // on whether it succeeded.
    bool run(KivFixture &console, IfCmd *command)
    {
        return QCmdDialog::runObjectCommand(
            kDvrs, command, nullptr, *console.shell().app(), console.shell().appLog(), QString());
    }
};

// The texts of column c from top to bottom; an empty tree gives an empty list.
QStringList column(QTreeWidget *tree, int c)
{
    QStringList texts;
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        texts.append(tree->topLevelItem(i)->text(c));
    return texts;
}

// Gives the first row whose text in column c starts with the prefix, or null. A prefix is used
// because the text of a finished event grows, as from "warm start" to "warm start (finished)", and
// the row must still be found.
QTreeWidgetItem *rowWithMessage(QTreeWidget *tree, int c, const QString &prefix)
{
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        if (tree->topLevelItem(i)->text(c).startsWith(prefix))
            return tree->topLevelItem(i);
    return nullptr;
}

} // namespace

// The steps build on each other: events raised for the live view are those the browser later
// finds, and "rec1 open" becomes the alarm in the recorder list. Changing an event's time,
// severity, user or source therefore affects checks much further down.
TEST_F(DvrEventsConsoleTest, LiveViewBrowserAndRecorderListFollowTheServer)
{
    ASSERT_GT(m_server->eventsPort(), 0);
    {
        KivFixture local({"-serverManager.localPort", QString::number(m_server->localPort())});
        ASSERT_TRUE(tolmarc::test::logInLocally(local, *m_server));
        ASSERT_TRUE(tolmarc::test::createServerUser(
            local, kLogin, kPassword, true, {QStringLiteral("rec1"), QStringLiteral("rec2")}));
        local.shell().connection()->disconnect();
    }

    KivFixture console;
    PromptRecorder prompts;
    auto *dvrsPlugin = new QKivPluginDvrs(&console.shell());
    auto *eventsPlugin = new QKivPluginDvrEvents(QStringLiteral("tolmarc"), &console.shell());
    dvrsPlugin->initialize(QString(), &console.shell());
    eventsPlugin->initialize(QString(), &console.shell());
    ASSERT_TRUE(tolmarc::test::logInOnCommandPort(console, *m_server, kLogin, kPassword));
    IfDvrController *controller = nullptr;
    {
        void *face = nullptr;
        // The interface comes back as a void pointer; the static_cast below is valid because it
        // names the same interface as the id asked for.
        console.app().pluginManager()->queryPlugin(
            QStringLiteral("DvrController"), IfDvrController::kId, &face);
        controller = static_cast<IfDvrController *>(face);
    }
    ASSERT_NE(controller, nullptr);

    // The recorders: rec1 at the root, rec2 in a subgroup.
    IfIoManager *registry = console.app().ioManager();
    QIfHolder<QDvrAddGroup> group = qIoCreate<QDvrAddGroup>(registry);
    group->requestRecord()
        = {QStringLiteral("group.sub68"), QStringLiteral("group.root"), QStringLiteral("Sub")};
    // The subgroup must exist before the loop below adds rec2 to it.
    ASSERT_TRUE(run(console, group.get()));
    const struct
    {
        const char *id;
        const char *group;
    } recorders[] = {{"rec1", "group.root"}, {"rec2", "group.sub68"}};
    for (const auto &r : recorders) {
        QIfHolder<QDvrAdd> add = qIoCreate<QDvrAdd>(registry);
        add->requestRecord().groupId = QString::fromLatin1(r.group);
        QDvrInfo &dvr = add->requestRecord().dvr;
        dvr.dvrId = QString::fromLatin1(r.id);
        // The live view shows this name, not the id, so its checks look for "Recorder rec1".
        dvr.name = QStringLiteral("Recorder ") + dvr.dvrId;
        dvr.address = QStringLiteral("127.0.0.1");
        dvr.port = 4000;
        dvr.type = 0;
        dvr.reportInterval = 5;
        dvr.online = 1;
        ASSERT_TRUE(run(console, add.get())) << r.id;
    }
    // The commands have succeeded by now, but the controller in the console learns of the
    // recorders separately.
    ASSERT_TRUE(waitFor([&] { return controller->dvrIds().size() == 2; }));
    tolmarc::test::ServerDatabase database(m_server->homePath());
    ASSERT_TRUE(database.isValid());
    EXPECT_EQ(database.column("SELECT id FROM dvrList ORDER BY id").size(), 2);

    // Live view.
    std::unique_ptr<QDvrEventsLiveView> live(
        qobject_cast<QDvrEventsLiveView *>(console.shell().viewManager()->createView(
            nullptr, "DvrEventsLiveView", nullptr, nullptr, {})));
    ASSERT_TRUE(live);
    live->resize(1000, 360);
    live->show();
    QTreeWidget *rows = live->treeWidget();
    // All event times are set back from this one moment, in milliseconds, from 60 s to 1 s ago.
    // They keep their order and fall into the last hour, which the browser searches later.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    ASSERT_TRUE(send({"--dvr", "rec1", "--severity", "2", "--type", "12", "--time1",
        QString::number(now - 60000), "--message", "warm start", "--source-name", "Cam 1"}));
    ASSERT_TRUE(waitFor([&] { return rowWithMessage(rows, 9, "warm start"); }));
    QTreeWidgetItem *warm = rowWithMessage(rows, 9, "warm start");
    // A new event is expected as the last row.
    EXPECT_EQ(rows->indexOfTopLevelItem(warm), rows->topLevelItemCount() - 1);
    EXPECT_EQ(warm->foreground(9).color(), QColor(Qt::darkYellow));
    EXPECT_EQ(warm->text(2), "ongoing ...");
    EXPECT_EQ(warm->text(4), "Recorder rec1");
    // Column 0 holds the event's id, which ties the row to its record in the database.
    const qint64 warmId = warm->text(0).toLongLong();
    EXPECT_EQ(
        database.column(QStringLiteral("SELECT severity FROM dvrEvents WHERE id = %1").arg(warmId))
            .value(0)
            .toInt(),
        2);
    // Closes the open event of type 12; the time sent with it becomes the end time of that event.
    ASSERT_TRUE(send({"--dvr", "rec1", "--type", "12", "--close", "--source", "0", "--time1",
        QString::number(now - 30000)}));
    ASSERT_TRUE(waitFor([&] { return warm->text(2) != "ongoing ..."; }));
    // The same item must still be there: closing changes the row in place and does not replace it.
    EXPECT_EQ(rowWithMessage(rows, 9, "warm start"), warm);
    EXPECT_EQ(warm->text(9), "warm start (finished)");
    // The cell shows a formatted time and keeps the exact milliseconds as user data, so the
    // comparison does not depend on the format.
    EXPECT_EQ(warm->data(2, Qt::UserRole).toLongLong(), now - 30000);
    EXPECT_EQ(
        database.column(QStringLiteral("SELECT time2 FROM dvrEvents WHERE id = %1").arg(warmId))
            .value(0)
            .toLongLong(),
        now - 30000);

    // This event stays open to the end, to show later that what happens to rec1 leaves rec2 alone.
    ASSERT_TRUE(send({"--dvr", "rec2", "--severity", "1", "--type", "13", "--time1",
        QString::number(now - 20000), "--message", "rec2 normal", "--user", "op2"}));
    ASSERT_TRUE(waitFor([&] { return rowWithMessage(rows, 9, "rec2 normal"); }));
    ASSERT_TRUE(send({"--dvr", "rec1", "--severity", "3", "--type", "13", "--time1",
        QString::number(now - 15000), "--message", "rec1 open", "--source", "1", "--user", "op1"}));
    ASSERT_TRUE(waitFor([&] { return rowWithMessage(rows, 9, "rec1 open"); }));
    tolmarc::test::keepScreenshot(live.get(), "dvrevents_liveview");
    // "Warning" hides rec2's normal row; the subgroup hides rec1's rows.
    live->findChild<QComboBox *>("severityBox")->setCurrentIndex(2);
    EXPECT_EQ(rowWithMessage(rows, 9, "rec2 normal"), nullptr);
    EXPECT_NE(rowWithMessage(rows, 9, "warm start"), nullptr);
    // The severity filter is lifted before the group filter is set; otherwise rec2's only row, of
    // severity 1, would stay hidden.
    live->findChild<QComboBox *>("severityBox")->setCurrentIndex(0);
    live->findChild<QXmlComboBox *>(QStringLiteral("dvrGroupBox"))
        ->setSelectedObject("group.sub68");
    EXPECT_EQ(column(rows, 4), QStringList {"Recorder rec2"});
    // Back to the root group, so that the rows of rec1 can be found again below.
    live->findChild<QXmlComboBox *>(QStringLiteral("dvrGroupBox"))->setSelectedObject("group.root");
    // "System running" ends rec1's open rows.
    ASSERT_TRUE(send({"--dvr", "rec1", "--type", "11", "--time1", QString::number(now - 5000),
        "--message", "running"}));
    // Found by prefix whether or not the event has already been closed, so it does not matter how
    // fast the server was.
    QTreeWidgetItem *open = rowWithMessage(rows, 9, "rec1 open");
    ASSERT_TRUE(waitFor([&] { return open->text(2) != "ongoing ..."; }));
    // The open event ends at the time of the "running" event, 5 s before now.
    EXPECT_EQ(open->data(2, Qt::UserRole).toLongLong(), now - 5000);
    // Type 11 is left out of the count, because the "running" event itself may still be open.
    EXPECT_EQ(
        database
            .column(
                "SELECT COUNT(*) FROM dvrEvents WHERE dvrId = 'rec1' AND time2 = 0 AND type <> 11")
            .value(0)
            .toInt(),
        0);
    EXPECT_EQ(rowWithMessage(rows, 9, "rec2 normal")->text(2), "ongoing ...");

    // Browser: the last hour; its rows are those of the database.
    std::unique_ptr<QDvrEventsBrowser> browser(
        qobject_cast<QDvrEventsBrowser *>(console.shell().viewManager()->createView(
            nullptr, "DvrEventsBrowser", nullptr, nullptr, {})));
    ASSERT_TRUE(browser);
    browser->resize(1200, 700);
    browser->show();
    QPopupRunner::setMenuResponder([](QMenu *menu) { return menu->actions().at(1); });
    browser->showTimeMenu();
    // The responder stays installed until it is replaced, so it is removed straight after the one
    // menu it was meant for.
    QPopupRunner::setMenuResponder({});
    // Taken from the browser's own filters, so that the SQL below and the search use the same time
    // limits and types.
    const QDvrEventBrowseReq request = browser->fillRequest();
    EXPECT_EQ(request.dvrIds.size(), 2);
    QStringList types;
    for (qint32 type : request.types)
        types.append(QString::number(type));
    // An event belongs to the result if it began within the period, or if it is still open and
    // began before the period's end. An open event from two hours ago is included in a search of
    // the last hour; a finished one from then is not.
    const QString where = QStringLiteral(
        "((time1 >= %1 AND time1 <= %2) OR (time2 = 0 AND time1 <= %2)) AND type IN (%3) "
        "AND severity IN (0, 1, 2, 3) AND dvrId IN ('rec1', 'rec2')")
                              .arg(request.time1)
                              .arg(request.time2)
                              .arg(types.join(','));
    // Both id lists are sorted as text, so "10" comes before "9" on either side. The comparison
    // covers which events are shown and leaves their order aside.
    auto ids = [](const QVariantList &values) {
        QStringList list;
        for (const QVariant &v : values)
            list.append(v.toString());
        list.sort();
        return list;
    };
    auto shown = [&] {
        QStringList list = column(browser->treeWidget(), QDvrEventsBrowser::IdColumn);
        list.sort();
        return list;
    };
    // Forgets earlier prompts, so that the check below speaks of this search alone.
    prompts.clear();
    browser->searchEvents();
    const QStringList all = ids(database.column("SELECT id FROM dvrEvents WHERE " + where));
    // The four messages sent so far: "warm start", "rec2 normal", "rec1 open" and "running".
    EXPECT_GE(all.size(), 4);
    EXPECT_EQ(shown(), all);
    EXPECT_TRUE(prompts.requests().isEmpty());
    tolmarc::test::keepScreenshot(browser.get(), "dvrevents_browser");
    // User, source, severity and recorder narrowed.
    browser->findChild<QLineEdit *>(QStringLiteral("userLineEdit"))->setText("op1");
    // The box counts from 1 and the database from 0: a value of 2 finds source 1.
    browser->findChild<QSpinBox *>(QStringLiteral("sourceNumberSpinBox"))->setValue(2);
    // Item 1 is severity 1, which matches "severity <> 1" in the SQL below.
    browser->findChild<QListWidget *>(QStringLiteral("severityWidget"))
        ->item(1)
        ->setCheckState(Qt::Unchecked);
    browser->findChild<QXmlTreeWidget *>("dvrTreeWidget")
        ->findItemByObject("rec2")
        ->setCheckState(0, Qt::Unchecked);
    browser->searchEvents();
    const QStringList narrowed = ids(database.column("SELECT id FROM dvrEvents WHERE " + where
        + " AND userName LIKE 'op1' AND source = 1 AND severity <> 1 AND dvrId = 'rec1'"));
    // Of the four events just "rec1 open" has user op1, source 1 and severity 3.
    EXPECT_EQ(narrowed.size(), 1);
    EXPECT_EQ(shown(), narrowed);
    // Export list.
    QTemporaryDir dir;
    const QString csv = dir.filePath("browser.csv");
    QPromptAnswer file;
    file.accepted = true;
    file.text = csv;
    // The answer with the file name has to be waiting before the export asks for it.
    prompts.queue(file);
    browser->exportToCSV();
    QFile written(csv);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = written.readAll().split('\n');
    // Splitting at the line ends gives a first line, the one event and an empty piece after the
    // last line end, hence 3; index 1 is the event.
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines.at(1).contains("\"rec1 open\"")) << lines.at(1).constData();

    // Recorder list: the alarm, the report, the confirmation.
    std::unique_ptr<QDvrListView> list(qobject_cast<QDvrListView *>(
        console.shell().viewManager()->createView(nullptr, "DvrListView", nullptr, nullptr, {})));
    ASSERT_TRUE(list);
    list->resize(1100, 300);
    list->show();
    QTreeWidget *table = list->findChild<QTreeWidget *>(QStringLiteral("dvrTreeWidget"));
    // Looks the row up on each call instead of keeping a pointer, and matches the id exactly in
    // column 0. It gives null for an unknown id, so the first wait tests the row before reading
    // its text.
    auto rowOf = [&](const QString &id) -> QTreeWidgetItem * {
        const QList<QTreeWidgetItem *> found
            = table->findItems(id, Qt::MatchExactly | Qt::MatchCaseSensitive, 0);
        return found.isEmpty() ? nullptr : found.first();
    };
    ASSERT_TRUE(waitFor([&] { return rowOf("rec1") && rowOf("rec1")->text(9) == "rec1 open"; }));
    EXPECT_EQ(rowOf("rec1")->foreground(1), QBrush(Qt::red));
    const qint64 alarmId = database.column("SELECT lastAlarmId FROM dvrList WHERE id = 'rec1'")
                               .value(0)
                               .toLongLong();
    // An id above 0 stands for an alarm that is not yet confirmed; it is back at 0 after the
    // confirmation below.
    EXPECT_GT(alarmId, 0);
    // The report travels as the data of an event of type 10, with a severity of 0.
    ASSERT_TRUE(send({"--dvr", "rec1", "--type", "10", "--severity", "0", "--time1",
        QString::number(now - 1000), "--data", kReport}));
    // From 125 minutes: 2 × 60 + 5.
    ASSERT_TRUE(waitFor([&] { return rowOf("rec1")->text(10) == "2 hours 5 mins"; }));
    // From 1500 minutes: 25 hours, which is one day and one hour.
    EXPECT_EQ(rowOf("rec1")->text(11), "1 days 1 hours");
    // From a recordSize of 1536: divided by 1024 it is 1.5.
    EXPECT_EQ(rowOf("rec1")->text(13), "1.500 GB");
    EXPECT_EQ(rowOf("rec1")->text(14), "57%");
    EXPECT_TRUE(rowOf("rec2")->text(10).isEmpty()) << "no report came from rec2";
    tolmarc::test::keepScreenshot(list.get(), "dvrevents_recorderlist");
    EXPECT_TRUE(rowOf("rec2")->text(9).isEmpty());

    // Picks the first entry, which confirms the alarm. For an empty menu value(0) gives null,
    // where at(0) would be out of range.
    QPopupRunner::setMenuResponder([](QMenu *menu) { return menu->actions().value(0); });
    list->showContextMenu(table->visualItemRect(rowOf("rec1")).center());
    QPopupRunner::setMenuResponder({});
    // The text goes once the server has answered the confirmation, so it is waited for; the colour
    // and the database are compared after that.
    ASSERT_TRUE(waitFor([&] { return rowOf("rec1")->text(9).isEmpty(); }));
    EXPECT_NE(rowOf("rec1")->foreground(1), QBrush(Qt::red));
    EXPECT_EQ(
        database.column("SELECT lastAlarmId FROM dvrList WHERE id = 'rec1'").value(0).toLongLong(),
        0);

    // The views are destroyed first, then the connection is closed and the plug-ins are deleted by
    // hand, all before the console itself goes at the end of the test.
    list.reset();
    browser.reset();
    live.reset();
    console.shell().connection()->disconnect();
    eventsPlugin->unregister();
    delete eventsPlugin;
    delete dvrsPlugin;
}
