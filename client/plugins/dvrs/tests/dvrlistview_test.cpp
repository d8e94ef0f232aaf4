// The recorder list view against a recorder list served in the test's own
// console and followed by the real recorder controller.

#include "client/plugins/dvrs/dvrlistview.h"
#include "client/plugins/dvrs/kivplugindvrs.h"
#include "client/shell/settingsinterface.h"
#include "client/shell/viewmanager.h"
#include "client/widgets/popuprunner.h"
#include "client/widgets/xmlcombobox.h"
#include "client/window/kiv.h"
#include "core/app.h"
#include "tests/support/client/shell/promptrecorder.h"
#include "tests/support/client/widgets/recorderstore.h"
#include "tests/support/client/window/kivfixture.h"
#include "tests/support/waitfor.h"

#include <QBitArray>
#include <QListWidget>
#include <QMenu>
#include <QTreeWidget>

#include <gtest/gtest.h>

using tolmarc::test::KivFixture;
using tolmarc::test::PromptRecorder;
using tolmarc::test::RecorderStore;
using tolmarc::test::waitFor;

namespace {

// "Sub" stands before "One" here, so rows in document order would start with rec2. The expected
// rows rec1, ghost, rec2 thus tell the two orders apart. The fixture gives no record for "ghost".
const QString kTree
    = QStringLiteral("<item text=\"DVRs\" object=\"group.root\" icon=\"folder\" group=\"1\">"
                     " <item text=\"Sub\" object=\"group.sub\" icon=\"folder\" group=\"1\">"
                     "  <item text=\"Two\" object=\"rec2\" icon=\"pelk\"/>"
                     " </item>"
                     " <item text=\"One\" object=\"rec1\" icon=\"pelk\"/>"
                     " <item text=\"Ghost\" object=\"ghost\" icon=\"pelk\"/>"
                     "</item>");

// Type 0 gives an online recorder with a report interval, another type an offline one without. The
// report text is the same for both, so empty figures in a passive row come from the view and not
// from a lack of data.
QDvrInfo recorder(const QString &id, qint32 type)
{
    QDvrInfo info;
    info.dvrId = id;
    info.name = id.toUpper();
    info.address = QStringLiteral("10.0.0.1");
    info.port = 4000;
    info.backupPort = 4001;
    info.type = type;
    info.online = type == 0 ? 1 : 0;
    info.reportInterval = type == 0 ? 5 : 0;
    // As the view shows them: 125 minutes are 2 hours 5 mins, 1500 are one day of 1440 plus 60, so
    // 1 days 1 hours, and 1536 / 1024 gives 1.500 GB.
    info.lastReportData = QStringLiteral(
        "<report appUptime=\"125\" sysUptime=\"1500\" recordTime=\"59\" recordSize=\"1536\""
        " recordUsed=\"57\"/>");
    return info;
}

// Reads hidden columns as well: the id in column 0 is hidden by default and still part of the
// expected rows.
QStringList row(QTreeWidget *tree, int r)
{
    QStringList texts;
    for (int c = 0; c < tree->columnCount(); ++c)
        texts.append(tree->topLevelItem(r)->text(c));
    return texts;
}

// Builds the chain the tests rely on: the store serves tree and records, the controller follows
// them, and only then does the plug-in register the view that create() opens by name.
class DvrListViewTest : public ::testing::Test
{
protected:
    DvrListViewTest()
        : m_store(m_fixture.app())
    {
        m_store.set(kTree, {recorder("rec1", 0), recorder("rec2", 1)});
        EXPECT_TRUE(m_store.follow());
        m_plugin = new QKivPluginDvrs(&m_fixture.shell());
        m_plugin->initialize(QString(), &m_fixture.shell());
    }
    // The body runs before the members are destroyed, so the plug-in goes while the shell it was
    // given still exists.
    ~DvrListViewTest() override { delete m_plugin; }

    // The caller owns the view, and a reset() closes it for good. If the name is not registered or
    // yields another class, the cast leaves the pointer empty, hence the ASSERT_TRUE(view) in the
    // tests.
    std::unique_ptr<QDvrListView> create()
    {
        return std::unique_ptr<QDvrListView>(
            qobject_cast<QDvrListView *>(m_fixture.shell().viewManager()->createView(
                nullptr, "DvrListView", nullptr, nullptr, {})));
    }

    // Must stay the first member: the store is constructed from its app, and members are destroyed
    // in reverse order.
    KivFixture m_fixture;
    RecorderStore m_store;
    QKivPluginDvrs *m_plugin = nullptr;
    PromptRecorder m_prompts;
};

} // namespace

TEST(QDvrListView, DurationTexts)
{
    // Values around the limits: 59 is still minutes, 60 starts hours and 1440 starts days, from
    // where the minutes are dropped. The unit words do not change for one.
    const struct
    {
        qint32 minutes;
        const char *text;
    } cases[] = {{0, "0 mins"}, {59, "59 mins"}, {60, "1 hours 0 mins"}, {125, "2 hours 5 mins"},
        {1500, "1 days 1 hours"}, {1440, "1 days 0 hours"}};
    for (const auto &c : cases)
        EXPECT_EQ(QDvrListView::durationText(c.minutes), QString::fromLatin1(c.text)) << c.minutes;
}

// What no report told stays empty: no report yet, one that cannot be read,
// one of another kind, one that leaves figures out; zeros a report gave show.
TEST(QDvrListView, ReportTextsShowOnlyWhatAReportGave)
{
    // The five texts are the two uptimes, the record time, the size and the used share, in this
    // order. In the fourth case "x" is no number, so that text stays empty just like those of the
    // absent attributes.
    const struct
    {
        const char *report;
        QStringList texts;
    } cases[] = {
        {"", {"", "", "", "", ""}},
        {"<report appUptime=", {"", "", "", "", ""}},
        {"<status appUptime=\"5\"/>", {"", "", "", "", ""}},
        {"<report appUptime=\"5\" recordUsed=\"x\"/>", {"5 mins", "", "", "", ""}},
        {"<report appUptime=\"0\" sysUptime=\"0\" recordTime=\"0\" recordSize=\"0\" "
         "recordUsed=\"0\"/>",
            {"0 mins", "0 mins", "0 mins", "0.000 GB", "0%"}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(QDvrListView::reportTexts(QString::fromLatin1(c.report)), c.texts) << c.report;
}

TEST_F(DvrListViewTest, RowsOfTheGroupWithTheirReportFigures)
{
    auto view = create();
    ASSERT_TRUE(view);
    QTreeWidget *tree = view->findChild<QTreeWidget *>(QStringLiteral("dvrTreeWidget"));
    // The root group: its own recorders first, then those of its subgroups;
    // an id the controller does not know gives an empty record.
    ASSERT_EQ(tree->topLevelItemCount(), 3);
    EXPECT_EQ(row(tree, 0),
        (QStringList {"rec1", "REC1", "", "10.0.0.1", "4000", "4001", "Active", "5 min", "Online",
            "", "2 hours 5 mins", "1 days 1 hours", "59 mins", "1.500 GB", "57%"}));
    // The empty record still fills some cells: its ports read 0 and it counts as Active and
    // Offline, while a zero interval is left blank.
    EXPECT_EQ(row(tree, 1),
        (QStringList {"", "", "", "", "0", "0", "Active", "", "Offline", "", "", "", "", "", ""}));
    EXPECT_EQ(row(tree, 2),
        (QStringList {"rec2", "REC2", "", "10.0.0.1", "4000", "4001", "Passive", "", "Offline", "",
            "", "", "", "", ""}));
    EXPECT_TRUE(tree->isColumnHidden(0));
    EXPECT_FALSE(tree->isColumnHidden(14));

    // Choosing a group refills the tree within the call, so the count below needs no wait.
    view->findChild<QXmlComboBox *>(QStringLiteral("groupComboBox"))
        ->setSelectedObject("group.sub");
    ASSERT_EQ(tree->topLevelItemCount(), 1);
    EXPECT_EQ(tree->topLevelItem(0)->text(0), "rec2");
    // The group vanishes: every recorder of the controller.
    m_store.set(QStringLiteral("<item text=\"DVRs\" object=\"group.root\" group=\"1\"/>"),
        {recorder("rec1", 0), recorder("rec2", 1)});
    // set() changes only what is served; the published message makes the controller fetch it,
    // which takes time and so needs the wait. The new tree names no recorder at all, so the two
    // rows can only come from the records.
    m_store.publishListChanged();
    ASSERT_TRUE(waitFor([&] { return tree->topLevelItemCount() == 2; }));
}

TEST_F(DvrListViewTest, ColumnChoiceIsKeptInTheSettingsAcrossViews)
{
    auto view = create();
    ASSERT_TRUE(view);
    int dialogs = 0;
    // Answers both dialogs of this test: the first call ticks the id, unticks column 2 and
    // accepts, the second unticks column 3 and rejects. List position and column number are the
    // same here, as the id column is listed too.
    QPopupRunner::setDialogResponder([&](QDialog *dialog) {
        auto *columns = qobject_cast<QDvrListColumnDialog *>(dialog);
        EXPECT_NE(columns, nullptr);
        EXPECT_EQ(columns->findChild<QListWidget *>(QStringLiteral("listWidget"))->count(), 15);
        EXPECT_EQ(columns->findChild<QListWidget *>(QStringLiteral("listWidget"))->item(1)->text(),
            "Name");
        if (dialogs++ == 0) {
            columns->findChild<QListWidget *>(QStringLiteral("listWidget"))
                ->item(0)
                ->setCheckState(Qt::Checked);
            columns->findChild<QListWidget *>(QStringLiteral("listWidget"))
                ->item(2)
                ->setCheckState(Qt::Unchecked);
            columns->accept();
            return int(QDialog::Accepted);
        }
        columns->findChild<QListWidget *>(QStringLiteral("listWidget"))
            ->item(3)
            ->setCheckState(Qt::Unchecked);
        return int(QDialog::Rejected);
    });
    view->chooseColumns();
    EXPECT_FALSE(
        view->findChild<QTreeWidget *>(QStringLiteral("dvrTreeWidget"))->isColumnHidden(0));
    EXPECT_TRUE(view->findChild<QTreeWidget *>(QStringLiteral("dvrTreeWidget"))->isColumnHidden(2));
    // Cancel keeps the columns and still writes them.
    view->chooseColumns();
    // The responder refers to the local counter, so it must not outlive this test.
    QPopupRunner::setDialogResponder({});
    EXPECT_FALSE(
        view->findChild<QTreeWidget *>(QStringLiteral("dvrTreeWidget"))->isColumnHidden(3));
    // Bit n stands for column n, set meaning shown. Bit 3 is still set although the rejected
    // dialog had it unticked.
    const QBitArray stored = view->settings()->value("visibleColumns").toBitArray();
    ASSERT_EQ(stored.size(), 15);
    EXPECT_TRUE(stored.testBit(0));
    EXPECT_FALSE(stored.testBit(2));
    EXPECT_TRUE(stored.testBit(3));
    // The first view is gone before the next one is made, so the next can know the choice only
    // from the settings.
    view.reset();
    view = create();
    EXPECT_FALSE(
        view->findChild<QTreeWidget *>(QStringLiteral("dvrTreeWidget"))->isColumnHidden(0));
    EXPECT_TRUE(view->findChild<QTreeWidget *>(QStringLiteral("dvrTreeWidget"))->isColumnHidden(2));
    // A shorter stored array leaves the further columns shown.
    QBitArray shortArray(3, false);
    // Three clear bits hide columns 0 to 2, and column 3 has no bit. This also needs a closing
    // view not to write its own columns back, or column 1 would be shown again.
    view->settings()->setValue("visibleColumns", shortArray);
    view.reset();
    view = create();
    EXPECT_TRUE(view->findChild<QTreeWidget *>(QStringLiteral("dvrTreeWidget"))->isColumnHidden(1));
    EXPECT_FALSE(
        view->findChild<QTreeWidget *>(QStringLiteral("dvrTreeWidget"))->isColumnHidden(3));
}

TEST_F(DvrListViewTest, ConfirmAlarmAndTheRowBackToNormal)
{
    QDvrInfo alarmed = recorder("rec1", 0);
    // The record carries only the alarm's id; the message comes from the alarm with the same id,
    // 42 in both.
    alarmed.lastAlarmId = 42;
    QDvrAlarm alarm;
    alarm.alarmId = 42;
    alarm.message = QStringLiteral("Disk failure");
    m_store.set(kTree, {alarmed, recorder("rec2", 1)}, {alarm});
    m_store.publishListChanged();
    IfDvrController *controller = m_store.controller();
    // Waiting for the controller before the view is made puts the alarm into the first fill, so
    // the row can be checked without a wait.
    ASSERT_TRUE(waitFor([&] { return controller->dvrInfo("rec1").lastAlarmId == 42; }));
    auto view = create();
    QTreeWidget *tree = view->findChild<QTreeWidget *>(QStringLiteral("dvrTreeWidget"));
    QTreeWidgetItem *item = tree->topLevelItem(0);
    EXPECT_EQ(item->text(9), "Disk failure");
    for (int c = 0; c < 15; ++c)
        EXPECT_EQ(item->foreground(c), QBrush(Qt::red)) << c;
    EXPECT_TRUE(view->hasAlarm("rec1"));
    EXPECT_FALSE(view->hasAlarm("rec2"));

    // The menu is asked for by position, and the row has a usable rectangle only once the tree is
    // laid out.
    view->resize(900, 300);
    view->show();
    QPopupRunner::setMenuResponder([](QMenu *menu) {
        EXPECT_EQ(menu->actions().size(), 1);
        return menu->actions().first();
    });
    view->showContextMenu(tree->visualItemRect(item).center());
    QPopupRunner::setMenuResponder({});
    // Read without a wait: the command has to be through when showContextMenu() returns.
    EXPECT_EQ(m_store.confirmed(), QStringList {"rec1"});

    // The server clears the alarm and tells the recorder changed.
    m_store.setRecord(recorder("rec1", 0));
    // Confirming does not reset the row by itself here; the changed record does. The row is
    // updated in place, as the item pointer taken before is used on.
    m_store.publishChanged("rec1");
    ASSERT_TRUE(waitFor([&] { return item->text(9).isEmpty(); }));
    const QBrush normal = view->palette().brush(QPalette::Current, view->foregroundRole());
    for (int c = 0; c < 15; ++c)
        EXPECT_EQ(item->foreground(c), normal) << c;
    EXPECT_FALSE(view->hasAlarm("rec1"));
}

TEST_F(DvrListViewTest, ACommandTheControllerDidNotTakeEndsAtOnceWithResult10)
{
    auto view = create();
    // Cuts the controller off from the list, so the command finds no destination. The prompts are
    // cleared next so that just those of confirmAlarm() are counted.
    m_store.controller()->disconnect();
    m_prompts.clear();
    EXPECT_FALSE(view->confirmAlarm("rec1"));
    ASSERT_EQ(m_prompts.requests().size(), 1);
    EXPECT_TRUE(m_prompts.requests().at(0).text.startsWith("Destination object does not exist!"))
        << m_prompts.requests().at(0).text.toStdString();
    // The store still runs, so an empty list shows that the command did not reach it.
    EXPECT_TRUE(m_store.confirmed().isEmpty());
}
