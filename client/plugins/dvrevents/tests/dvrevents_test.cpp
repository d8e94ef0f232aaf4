// The recent recorder events list, the live view on it and the event browser,
// in a console of the test's own with a served recorder list and events
// object.

#include "client/plugins/dvrevents/dvreventsbrowser.h"
#include "client/plugins/dvrevents/dvreventsliveview.h"
#include "client/plugins/dvrevents/dvreventstree.h"
#include "client/plugins/dvrevents/kivplugindvrevents.h"
#include "client/plugins/dvrevents/recentdvreventslist.h"
#include "client/shell/settingsinterface.h"
#include "client/shell/settingsmanager.h"
#include "client/shell/viewmanager.h"
#include "client/widgets/connectionmanager.h"
#include "client/widgets/eventbrowsing.h"
#include "client/widgets/popuprunner.h"
#include "client/widgets/xmlcombobox.h"
#include "client/widgets/xmltreewidget.h"
#include "client/window/kiv.h"
#include "core/app.h"
#include "media/eventtexts.h"
#include "media/schemahelpers.h"
#include "messages/dvr_events_messages/dvreventsmessages.h"
#include "tests/support/client/shell/promptrecorder.h"
#include "tests/support/client/widgets/recorderstore.h"
#include "tests/support/client/window/kivfixture.h"
#include "tests/support/client/window/recordingplayer.h"
#include "tests/support/waitfor.h"

#include <QComboBox>
#include <QDataStream>
#include <QDateTimeEdit>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QScrollBar>
#include <QSpinBox>
#include <QStyledItemDelegate>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtEndian>

#include <gtest/gtest.h>

using tolmarc::test::KivFixture;
using tolmarc::test::PromptRecorder;
using tolmarc::test::RecorderStore;
using tolmarc::test::waitFor;

namespace {

// Walking this tree from the top meets recC, recB and then recA, the order in which the browser
// tests expect the ids. recC sits two groups deep, group.empty has no recorder, and recX and recZ
// are absent on purpose for the tests of unlisted recorders.
const QString kTree
    = QStringLiteral("<item text=\"DVRs\" object=\"group.root\" icon=\"folder\" group=\"1\">"
                     " <item text=\"North\" object=\"group.north\" icon=\"folder\" group=\"1\">"
                     "  <item text=\"Inner\" object=\"group.inner\" icon=\"folder\" group=\"1\">"
                     "   <item text=\"Rec C\" object=\"recC\" icon=\"pelk\"/>"
                     "  </item>"
                     "  <item text=\"Rec B\" object=\"recB\" icon=\"pelk\"/>"
                     " </item>"
                     " <item text=\"Empty\" object=\"group.empty\" icon=\"folder\" group=\"1\"/>"
                     " <item text=\"Rec A\" object=\"recA\" icon=\"pelk\"/>"
                     "</item>");

QDvrInfo record(const QString &id, const QString &name)
{
    QDvrInfo info;
    info.dvrId = id;
    info.name = name;
    return info;
}

// Builds an event in the list's conventions: an end time of 0 leaves it open, and a begin time of
// 0 makes it the closing event of its id. The local times repeat the others, and the source keeps
// the default of QDvrEvent.
QDvrEvent event(qint64 id, const QString &dvr, qint64 time1, qint64 time2 = 0, int severity = 1,
    int type = 1, const QString &message = QString())
{
    QDvrEvent e;
    e.id = id;
    e.dvrId = dvr;
    e.time1 = time1;
    e.time2 = time2;
    e.localTime1 = time1;
    e.localTime2 = time2;
    e.severity = severity;
    e.type = type;
    e.message = message;
    return e;
}

// A console with the recorder list served and followed and the plug-in
// initialised; options go to the shell's option table.
class DvrEventsTest : public ::testing::Test
{
protected:
    explicit DvrEventsTest(const QStringList &options = {})
        : m_fixture(options)
        , m_store(m_fixture.app())
    {
        // The recorder list is served and followed before the plug-in starts, so the views created
        // later find the groups and names in place.
        m_store.set(
            kTree, {record("recA", "Rec A"), record("recB", "Rec B"), record("recC", "Rec C")});
        EXPECT_TRUE(m_store.follow());
        m_plugin = new QKivPluginDvrEvents(QStringLiteral("tolmarc"), &m_fixture.shell());
        m_plugin->initialize(QString(), &m_fixture.shell());
    }
    ~DvrEventsTest() override
    {
        // This body runs before the members are destroyed, so the shell still exists while the
        // plug-in goes. Views held by a test body are gone by then, as the recent list must
        // outlive them.
        m_plugin->unregister();
        delete m_plugin;
    }

    QRecentDvrEventsList *list() const
    {
        // Found by the object name that initialize gives the list; after unregister there is none
        // to find.
        return m_plugin->findChild<QRecentDvrEventsList *>(QStringLiteral("recentList"));
    }

    // Creates a view by its registered name, through the same view manager as the console, and
    // checks its class. The caller owns the result, so resetting the pointer closes the view.
    template <class View>
    std::unique_ptr<View> create(const QString &name, const QHash<QString, QVariant> &context = {})
    {
        QWidget *view
            = m_fixture.shell().viewManager()->createView(nullptr, name, nullptr, nullptr, context);
        EXPECT_NE(qobject_cast<View *>(view), nullptr) << name.toStdString();
        return std::unique_ptr<View>(qobject_cast<View *>(view));
    }

    KivFixture m_fixture;
    RecorderStore m_store;
    QKivPluginDvrEvents *m_plugin = nullptr;
    PromptRecorder m_prompts;
};

class SmallListTest : public DvrEventsTest
{
protected:
    // The option is given with a leading dash and its value as the next entry; maxSize reads it
    // without the dash and gets 3 instead of 500.
    SmallListTest()
        : DvrEventsTest({"-dvrEvents.recentListSize", "3"})
    { }
};

// The texts of one column from the top row down, so a comparison checks the order of the rows as
// well as their content.
QStringList column(QTreeWidget *tree, int c)
{
    QStringList texts;
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        texts.append(tree->topLevelItem(i)->text(c));
    return texts;
}

} // namespace

// The larger unit appears only once its limit is passed: exactly 60 seconds stay " 60s" and
// exactly 24 hours stay " 24h 0m 0s". In the second case the span is 86461001 ms, which gives 1
// day, 1 minute and 1 second with the last millisecond dropped. A missing begin or end, a zero
// span and an end before the begin give an empty text.
TEST(EventBrowsing, DurationTexts)
{
    const struct
    {
        qint64 begin, end;
        const char *text;
    } cases[] = {
        {1000, 1000 + 86400000, " 24h 0m 0s"},
        {1000, 1000 + 86400001 + 61000, " 1d 0h 1m 1s"},
        {1000, 61000, " 60s"},
        {1000, 62000, " 1m 1s"},
        {1000, 1000 + 3600000 + 5000, " 1h 0m 5s"},
        {1000, 1000, ""},
        {0, 5000, ""},
        {5000, 0, ""},
        {5000, 1000, ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(eventDurationText(c.begin, c.end), QString::fromLatin1(c.text))
            << c.begin << " " << c.end;
}

// The two sliding presets end at the given moment, while the calendar presets end at 23:59:59.999.
// This week runs from Monday the 16th to the end of the current day, the 18th, and not to the
// coming Sunday; this month likewise stops today.
TEST(EventBrowsing, PresetsEndAtTheDaysLastMillisecond)
{
    // Wednesday 2026-03-18 10:20:30.
    const QDateTime now(QDate(2026, 3, 18), QTime(10, 20, 30));
    const QTime last(23, 59, 59, 999);
    const struct
    {
        QTimePreset preset;
        QDateTime begin, end;
    } cases[] = {
        {QTimePreset::Last15Minutes, now.addSecs(-900), now},
        {QTimePreset::LastHour, now.addSecs(-3600), now},
        {QTimePreset::Today, QDateTime(QDate(2026, 3, 18), QTime(0, 0)),
            QDateTime(QDate(2026, 3, 18), last)},
        {QTimePreset::Yesterday, QDateTime(QDate(2026, 3, 17), QTime(0, 0)),
            QDateTime(QDate(2026, 3, 17), last)},
        {QTimePreset::ThisWeek, QDateTime(QDate(2026, 3, 16), QTime(0, 0)),
            QDateTime(QDate(2026, 3, 18), last)},
        {QTimePreset::ThisMonth, QDateTime(QDate(2026, 3, 1), QTime(0, 0)),
            QDateTime(QDate(2026, 3, 18), last)},
    };
    for (const auto &c : cases) {
        const QTimeRange range = timePresetRange(c.preset, now);
        EXPECT_EQ(range.begin, c.begin) << int(c.preset);
        EXPECT_EQ(range.end, c.end) << int(c.preset);
    }
    // On a Monday the week is that day.
    const QDateTime monday(QDate(2026, 3, 16), QTime(8, 0));
    EXPECT_EQ(timePresetRange(QTimePreset::ThisWeek, monday).begin,
        QDateTime(QDate(2026, 3, 16), QTime(0, 0)));
}

// Feeds short event sequences to the list and compares the exact order of its signals. In the
// system running case the times are 500 and 700, so recA's events 3 and 5 end at 700, oldest
// first, recB's event 4 stays open, and event 6 is announced last.
TEST_F(DvrEventsTest, RecentListSequences)
{
    // The trailing underscore is needed because Qt defines signals as a macro.
    QStringList signals_;
    QObject::connect(list(), &QRecentDvrEventsList::newEvent,
        [&](qint64 id) { signals_ << QStringLiteral("new %1").arg(id); });
    QObject::connect(list(), &QRecentDvrEventsList::eventFinished,
        [&](qint64 id) { signals_ << QStringLiteral("end %1").arg(id); });
    // This is 2147483655, which does not fit a signed 32-bit integer; an id narrowed anywhere on
    // its way would no longer match.
    const qint64 big = (qint64(1) << 31) + 7;
    const struct
    {
        const char *name;
        QList<QDvrEvent> events;
        QStringList signalsSeen;
        qint64 probe;
        qint64 probeTime2;
    } cases[] = {
        {"start then end", {event(1, "recA", 100), event(1, "recA", 0, 250)}, {"new 1", "end 1"}, 1,
            250},
        {"end of an unknown id", {event(2, "recA", 0, 300)}, {"new 2"}, 2, 300},
        {"system running ends two open events",
            {event(3, "recA", 100), event(4, "recB", 100), event(5, "recA", 110),
                event(6, "recA", 500, 700, 1, QRecentDvrEventsList::kSystemRunning)},
            {"new 3", "new 4", "new 5", "end 3", "end 5", "new 6"}, 5, 700},
        {"an id above 2^31", {event(big, "recA", 100), event(big, "recA", 0, 900)},
            {QStringLiteral("new %1").arg(big), QStringLiteral("end %1").arg(big)}, big, 900},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A lost connection is the way to empty the list between cases. It emits nothing, and the
        // texts recorded by the previous case are dropped next.
        list()->onConnectionStateChanged(false);
        signals_.clear();
        for (const QDvrEvent &e : c.events)
            list()->handleEvent(e);
        EXPECT_EQ(signals_, c.signalsSeen);
        // An unknown id would give the empty event with id 0, so the id is compared before its end
        // time is trusted.
        EXPECT_EQ(list()->event(c.probe).id, c.probe);
        EXPECT_EQ(list()->event(c.probe).time2, c.probeTime2);
    }
    // The recorder B event stayed open; the console's disconnect forgets it.
    emit m_fixture.shell().connection()->connectionStateChanged(false);
    signals_.clear();
    EXPECT_EQ(list()->count(), 0);
    EXPECT_TRUE(signals_.isEmpty());
    // The empty event for an unknown id.
    EXPECT_EQ(list()->event(77).id, 0);
    EXPECT_EQ(list()->event(77).source, -1);
}

// With a size of 3, the list and the table are each held to three entries, but they count
// separately: the list counts events, the table the rows that passed its filter.
TEST_F(SmallListTest, TheOptionDropsTheOldestAndTheViewKeepsItsCap)
{
    QStringList signals_;
    QObject::connect(list(), &QRecentDvrEventsList::newEvent,
        [&](qint64 id) { signals_ << QStringLiteral("new %1").arg(id); });
    auto view = create<QDvrEventsLiveView>("DvrEventsLiveView");
    for (qint64 id = 1; id <= 4; ++id)
        list()->handleEvent(event(id, "recA", 100 * id));
    QList<qint64> kept;
    for (const QDvrEvent &e : list()->events())
        kept.append(e.id);
    // The fourth event pushed out the first, and the table dropped the same row.
    EXPECT_EQ(kept, (QList<qint64> {2, 3, 4}));
    EXPECT_EQ(column(view->treeWidget(), 0), (QStringList {"2", "3", "4"}));
    // The end of the dropped event is an event of its own.
    list()->handleEvent(event(1, "recA", 0, 900));
    // Event 1 has left the index, so its closing event takes the append path: it is announced as
    // new and pushes out event 2.
    EXPECT_EQ(signals_.last(), "new 1");
    EXPECT_EQ(column(view->treeWidget(), 0), (QStringList {"3", "4", "1"}));
    // A filtered event adds no row and takes none away.
    view->findChild<QComboBox *>("severityBox")->setCurrentIndex(2);
    // Index 2 is a minimum severity of 2. The rows shown so far have severity 1 and disappear, so
    // these three events fill an empty table.
    list()->handleEvent(event(10, "recA", 1000, 0, 2));
    list()->handleEvent(event(11, "recA", 1100, 0, 2));
    list()->handleEvent(event(12, "recA", 1200, 0, 2));
    EXPECT_EQ(column(view->treeWidget(), 0), (QStringList {"10", "11", "12"}));
    list()->handleEvent(event(13, "recA", 1300, 0, 1));
    // The list now holds 11, 12 and 13, but the table keeps row 10, because a filtered event does
    // not count against its cap.
    EXPECT_EQ(column(view->treeWidget(), 0), (QStringList {"10", "11", "12"}));
    list()->handleEvent(event(14, "recA", 1400, 0, 3));
    // The fourth accepted row removes row 10. The list is down to 12, 13 and 14 by now, so the
    // table may show an event that the list no longer holds.
    EXPECT_EQ(column(view->treeWidget(), 0), (QStringList {"11", "12", "14"}));
}

TEST_F(DvrEventsTest, MessagesOfTheEventsObjectReachTheList)
{
    QIfHolder<QDvrEventNotify> notify = qIoCreate<QDvrEventNotify>(m_fixture.app().ioManager());
    ASSERT_TRUE(notify);
    notify->dataRecord().event = event(41, "recA", 100);
    // The path must equal the one initialize builds from "object.events.." and the owner name, or
    // the plug-in's proxy hears nothing.
    tolmarc::test::ServedObject events(&m_fixture.app(), "object.events..tolmarc", {});
    EXPECT_TRUE(events.publish(notify.get()));
    // Another type is ignored.
    QIfHolder<QDvrEventGetServer> other
        = qIoCreate<QDvrEventGetServer>(m_fixture.app().ioManager());
    events.publish(other.get());
    // Messages are queued onto the GUI scheduler, so the count changes only while waitFor lets
    // events run.
    ASSERT_TRUE(waitFor([&] { return list()->count() == 1; }));
    EXPECT_EQ(list()->events().first().id, 41);
}

// The severity box index is the minimum severity, and a group takes in the recorders of its
// subgroups. recX is in no group, so event 4 stays out even under the root. An empty group shows
// no rows; it does not mean an absent filter.
TEST_F(DvrEventsTest, LiveViewFiltersByNestedGroupAndSeverity)
{
    auto view = create<QDvrEventsLiveView>("DvrEventsLiveView");
    list()->handleEvent(event(1, "recA", 100, 0, 0));
    list()->handleEvent(event(2, "recB", 200, 0, 1));
    list()->handleEvent(event(3, "recC", 300, 0, 2));
    list()->handleEvent(event(4, "recX", 400, 0, 3));
    const struct
    {
        const char *group;
        int severity;
        QStringList ids;
    } cases[] = {
        {"group.root", 0, {"1", "2", "3"}},
        {"group.root", 1, {"2", "3"}},
        {"group.north", 0, {"2", "3"}},
        {"group.inner", 0, {"3"}},
        {"group.empty", 0, {}},
        {"group.north", 2, {"3"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.group);
        view->findChild<QComboBox *>("severityBox")->setCurrentIndex(c.severity);
        view->findChild<QXmlComboBox *>(QStringLiteral("dvrGroupBox"))
            ->setSelectedObject(QString::fromLatin1(c.group));
        // Compared without waiting: a change in either box refills the table before the call
        // returns.
        EXPECT_EQ(column(view->treeWidget(), 0), c.ids);
    }
    // A group that vanished from the tree: every recorder of the controller.
    view->findChild<QComboBox *>("severityBox")->setCurrentIndex(0);
    view->findChild<QXmlComboBox *>(QStringLiteral("dvrGroupBox"))
        ->setSelectedObject("group.inner");
    // The new tree no longer has group.inner, which is selected, while the recorder list gains
    // recX. With severity 0 the fallback to the controller's recorders therefore shows four rows,
    // including event 4, which no group covered.
    m_store.set(QStringLiteral("<item text=\"DVRs\" object=\"group.root\" group=\"1\">"
                               "<item text=\"Rec A\" object=\"recA\"/></item>"),
        {record("recA", "Rec A"), record("recB", "Rec B"), record("recC", "Rec C"),
            record("recX", "Rec X")});
    m_store.publishListChanged();
    ASSERT_TRUE(waitFor([&] { return view->treeWidget()->topLevelItemCount() == 4; }, 3000))
        << view->recorderFilter().join(",").toStdString() << " "
        << m_store.controller()->dvrIds().join(",").toStdString();
    // The groups in the combo are groups only.
    EXPECT_EQ(view->findChild<QXmlComboBox *>(QStringLiteral("dvrGroupBox"))
                  ->tree()
                  ->findItemByObject("recA"),
        nullptr);
}

// Follows one row from its start to its end. Event 1 is an open warning, event 2 a critical event
// whose begin equals its end, and event 3 belongs to a recorder outside the tree.
TEST_F(DvrEventsTest, LiveRowsColourEndInPlaceAndMoveToTheBottom)
{
    auto view = create<QDvrEventsLiveView>("DvrEventsLiveView");
    view->resize(900, 400);
    QTreeWidget *tree = view->treeWidget();
    EXPECT_TRUE(tree->isColumnHidden(QDvrEventsLiveView::IdColumn));
    EXPECT_TRUE(tree->isColumnHidden(QDvrEventsLiveView::DurationColumn));
    EXPECT_FALSE(tree->isColumnHidden(QDvrEventsLiveView::DvrColumn));
    const qint64 t = QDateTime(QDate(2026, 3, 18), QTime(10, 0)).toMSecsSinceEpoch();
    list()->handleEvent(event(1, "recA", t, 0, 2, 1, "warm"));
    list()->handleEvent(event(2, "recB", t, t, 3, 1, ""));
    list()->handleEvent(event(3, "recZ", t, 0, 1, 1, "plain"));
    ASSERT_EQ(tree->topLevelItemCount(), 2); // recZ is in no group
    // The pointer is kept to prove later that the end reuses this item instead of creating
    // another.
    QTreeWidgetItem *warm = tree->topLevelItem(0);
    EXPECT_EQ(warm->text(QDvrEventsLiveView::EndColumn), "ongoing ...");
    // The duration column is hidden but still filled.
    EXPECT_EQ(warm->text(QDvrEventsLiveView::DurationColumn), "ongoing ...");
    EXPECT_EQ(warm->text(QDvrEventsLiveView::DvrColumn), "Rec A");
    // The colour must be answered for each column, hidden ones included, since the row computes it
    // from a single severity field.
    for (int c = 0; c < QDvrEventsLiveView::ColumnCount; ++c) {
        EXPECT_EQ(warm->foreground(c).color(), QColor(Qt::darkYellow));
        EXPECT_EQ(tree->topLevelItem(1)->foreground(c).color(), QColor(Qt::red));
    }
    // An end equal to the begin marks an event without duration: the end shows a dash and the
    // duration stays empty. An open event shows "ongoing ..." in both.
    EXPECT_EQ(tree->topLevelItem(1)->text(QDvrEventsLiveView::EndColumn), "-");
    EXPECT_TRUE(tree->topLevelItem(1)->text(QDvrEventsLiveView::DurationColumn).isEmpty());
    // The type text stands in for an empty message.
    EXPECT_EQ(tree->topLevelItem(1)->text(QDvrEventsLiveView::MessageColumn), dvrEventTypeText(1));

    // The end lies 65000 ms after the begin, hence " 1m 5s" below.
    list()->handleEvent(event(1, "recA", 0, t + 65000));
    ASSERT_EQ(tree->topLevelItemCount(), 2);
    QTreeWidgetItem *ended = tree->topLevelItem(1);
    EXPECT_EQ(ended, warm); // the same row, now at the bottom
    EXPECT_EQ(ended->text(QDvrEventsLiveView::DurationColumn), " 1m 5s");
    // The cell holds its time twice: as milliseconds under the user role and as a QDateTime under
    // the display role, which the delegate formats for the locale.
    EXPECT_EQ(ended->data(QDvrEventsLiveView::EndColumn, Qt::UserRole).toLongLong(), t + 65000);
    EXPECT_EQ(ended->data(QDvrEventsLiveView::EndColumn, Qt::DisplayRole).toDateTime(),
        QDateTime::fromMSecsSinceEpoch(t + 65000));
    EXPECT_EQ(ended->text(QDvrEventsLiveView::MessageColumn), "warm (finished)");
    // Two spaces follow the colon, because the duration text itself starts with one.
    EXPECT_EQ(ended->toolTip(QDvrEventsLiveView::BeginColumn), "Event duration:  1m 5s");
    // Both time columns are wide enough for the date with its time of day,
    // in the locales where that text is longest.
    const QLocale previous;
    for (const char *name : {"en_US", "en_GB", "de_DE", "fr_FR"}) {
        const QLocale locale(QString::fromLatin1(name));
        // The default locale matters only while the view is built and is restored straight
        // afterwards, so a failing check below cannot leave a foreign locale to later tests.
        QLocale::setDefault(locale);
        auto local = create<QDvrEventsLiveView>("DvrEventsLiveView");
        QLocale::setDefault(previous);
        QTreeWidget *times = local->treeWidget();
        auto *delegate = qobject_cast<QStyledItemDelegate *>(times->itemDelegate());
        ASSERT_NE(delegate, nullptr);
        const QString shown
            = delegate->displayText(QDateTime(QDate(2026, 12, 19), QTime(23, 58, 58)), locale);
        // Neither the day nor the year contains 58, so finding it proves that the time of day is
        // part of the text.
        EXPECT_TRUE(shown.contains("58")) << name << " " << shown.toStdString();
        for (int c : {int(QDvrEventsLiveView::BeginColumn), int(QDvrEventsLiveView::EndColumn)})
            EXPECT_GT(times->columnWidth(c), times->fontMetrics().horizontalAdvance(shown))
                << name << " " << shown.toStdString();
    }

    // The end of an event the view filters out is filtered like a new one.
    view->findChild<QComboBox *>("severityBox")->setCurrentIndex(3);
    ASSERT_EQ(tree->topLevelItemCount(), 1);
    // The list still keeps event 1 and reports its end, but with a severity of 2 it fails the
    // minimum of 3, so the critical row stays alone.
    list()->handleEvent(event(1, "recA", 0, t + 99000));
    EXPECT_EQ(tree->topLevelItemCount(), 1);
    // "Clear list" empties the table only.
    QPopupRunner::setMenuResponder([](QMenu *menu) { return menu->actions().first(); });
    view->showContextMenu(QPoint(5, 5));
    QPopupRunner::setMenuResponder({});
    EXPECT_EQ(tree->topLevelItemCount(), 0);
    view->refreshEventsList();
    // The refill comes from the recent list, which clearing did not touch; the severity filter
    // still lets only event 2 through.
    EXPECT_EQ(tree->topLevelItemCount(), 1);
}

TEST_F(DvrEventsTest, ScrollRuleKeepsAScrolledUpTableWhereItIs)
{
    auto view = create<QDvrEventsLiveView>("DvrEventsLiveView");
    view->resize(600, 200);
    view->show();
    for (qint64 id = 1; id <= 60; ++id)
        list()->handleEvent(event(id, "recA", 100 * id));
    QScrollBar *bar = view->treeWidget()->verticalScrollBar();
    // Scrolling happens later than the insertion, so the test waits. A maximum above 0 is required
    // too, because a bar without a range has value and maximum equal from the start.
    ASSERT_TRUE(waitFor([&] { return bar->maximum() > 0 && bar->value() == bar->maximum(); }));
    bar->setValue(0);
    list()->handleEvent(event(61, "recA", 7000));
    // Pending scroll work must get its chance to run; otherwise the check would pass merely
    // because nothing had happened yet.
    QCoreApplication::processEvents();
    EXPECT_EQ(bar->value(), 0);
    // Back at the bottom, the next event follows.
    bar->setValue(bar->maximum());
    list()->handleEvent(event(62, "recA", 7100));
    const int before = bar->maximum();
    // Before the new row is laid out the value already equals the old maximum, so the maximum must
    // also have grown for the wait to mean anything.
    ASSERT_TRUE(waitFor([&] { return bar->maximum() > before && bar->value() == bar->maximum(); }));
}

// Checks the request built from the untouched form, then after edits, after each time preset and
// with the archive range. The order matters, as later steps build on the ticks and texts left by
// earlier ones.
TEST_F(DvrEventsTest, BrowserRequestFromTheFormAndTheArchiveRange)
{
    RecordingArchive archive;
    m_fixture.shell().setArchiveService(nullptr, nullptr, &archive);
    auto browser = create<QDvrEventsBrowser>("DvrEventsBrowser");
    EXPECT_EQ(browser->objectPath(), "object.events..tolmarc");
    // The server item first, the recorders ticked, groups without a box.
    QXmlTreeWidget *dvrs = browser->findChild<QXmlTreeWidget *>("dvrTreeWidget");
    ASSERT_NE(dvrs->findItemByObject("tolmarc"), nullptr);
    EXPECT_EQ(dvrs->findItemByObject("tolmarc")->checkState(0), Qt::Unchecked);
    // An invalid check state means that the item has no box at all, unlike an unticked one.
    EXPECT_FALSE(dvrs->findItemByObject("group.north")->data(0, Qt::CheckStateRole).isValid());
    EXPECT_EQ(browser->checkedDvrIds(), (QStringList {"recC", "recB", "recA"}));

    QDvrEventBrowseReq request = browser->fillRequest();
    const QDate today = QDate::currentDate();
    EXPECT_EQ(request.time1, QDateTime(today, QTime(0, 0)).toMSecsSinceEpoch());
    EXPECT_EQ(request.time2, QDateTime(today, QTime(23, 59, 59, 999)).toMSecsSinceEpoch());
    EXPECT_EQ(request.limit, 500);
    // A source of -1 stands for any source, and the limit of 500 is the form's own initial value.
    EXPECT_EQ(request.source, -1);
    EXPECT_EQ(request.severities, (QList<qint32> {0, 1, 2, 3}));
    EXPECT_EQ(request.types, dvrEventTypes());

    browser->findChild<QLineEdit *>(QStringLiteral("userLineEdit"))->setText("op%");
    // The box counts sources from 1 and the request from 0, so 1 becomes source 0 below.
    browser->findChild<QSpinBox *>(QStringLiteral("sourceNumberSpinBox"))->setValue(1);
    browser->findChild<QListWidget *>(QStringLiteral("severityWidget"))
        ->item(0)
        ->setCheckState(Qt::Unchecked);
    browser->findChild<QListWidget *>(QStringLiteral("eventTypesWidget"))
        ->item(1)
        ->setCheckState(Qt::Unchecked);
    dvrs->findItemByObject("recB")->setCheckState(0, Qt::Unchecked);
    request = browser->fillRequest();
    EXPECT_EQ(request.user, "op%");
    EXPECT_EQ(request.source, 0);
    EXPECT_EQ(request.severities, (QList<qint32> {1, 2, 3}));
    // Unticking the widget's second entry must remove the second type, which holds because the
    // widget lists the types in the order of dvrEventTypes.
    QList<qint32> types = dvrEventTypes();
    types.removeAt(1);
    EXPECT_EQ(request.types, types);
    EXPECT_EQ(request.dvrIds, (QStringList {"recC", "recA"}));

    // Every preset through the menu: the request ends at the edit's last
    // millisecond.
    for (int entry = 0; entry < 6; ++entry) {
        SCOPED_TRACE(entry);
        // The menu's first six entries follow the order of QTimePreset, so the index serves both
        // as the action and as the preset.
        QPopupRunner::setMenuResponder([entry](QMenu *menu) { return menu->actions().at(entry); });
        browser->showTimeMenu();
        const QDateTime now = QDateTime::currentDateTime();
        const QTimeRange range = timePresetRange(QTimePreset(entry), now);
        request = browser->fillRequest();
        // The tolerance covers the time between the menu's clock reading and this one, and the
        // rounding to whole seconds: an end of 10:20:30.400 is sent as 10:20:30.999, which is 599
        // ms later.
        EXPECT_LE(qAbs(request.time1 - range.begin.toMSecsSinceEpoch()), 2000);
        EXPECT_LE(qAbs(request.time2 - range.end.toMSecsSinceEpoch()), 2000);
        EXPECT_EQ(request.time2 % 1000, 999);
    }
    // "Use archive browser time range" follows the player's map range.
    QPopupRunner::setMenuResponder([](QMenu *menu) { return menu->actions().last(); });
    // The begin is a whole second, so it returns unchanged, while the end gains the 999 ms that
    // make its last second complete.
    const qint64 begin = QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5)).toMSecsSinceEpoch();
    archive.at(0)->setMapRange(begin, begin + 3600000);
    browser->showTimeMenu();
    QPopupRunner::setMenuResponder({});
    EXPECT_TRUE(browser->archiveRange());
    request = browser->fillRequest();
    EXPECT_EQ(request.time1, begin);
    EXPECT_EQ(request.time2, begin + 3600000 + 999);
    archive.at(0)->setMapRange(begin + 60000, begin + 120000);
    // The range is read when the request is built: moving the map changes the request without
    // choosing the menu entry again.
    EXPECT_EQ(browser->fillRequest().time1, begin + 60000);

    // "Select all" on the recorders leaves the server item unticked.
    QPopupRunner::setMenuResponder([](QMenu *menu) { return menu->actions().first(); });
    browser->showDvrsContextMenu(QPoint(1, 1));
    QPopupRunner::setMenuResponder({});
    EXPECT_EQ(browser->checkedDvrIds().size(), 3);
    EXPECT_EQ(dvrs->findItemByObject("tolmarc")->checkState(0), Qt::Unchecked);
    // A new list drops the server item and keeps the ticks.
    dvrs->findItemByObject("recA")->setCheckState(0, Qt::Unchecked);
    // recA is unticked before the list is announced anew, so the check below tells kept ticks from
    // a rebuilt tree that starts with every recorder ticked.
    m_store.publishListChanged();
    ASSERT_TRUE(waitFor([&] { return dvrs->findItemByObject("tolmarc") == nullptr; }));
    EXPECT_EQ(browser->checkedDvrIds(), (QStringList {"recC", "recB"}));
    // The shell borrows this local archive, so the pointer is taken back before the archive leaves
    // its scope.
    m_fixture.shell().setArchiveService(nullptr, nullptr, nullptr);
}

// Saves a search through the form and decodes the stored bytes by hand, so a matching mistake in
// the program's writer and reader cannot hide. It then writes a damaged list and checks what the
// browser offers, applies and deletes.
TEST_F(DvrEventsTest, SavedSearchesAreReadByAnIndependentDecoder)
{
    // Global settings belong to a server.
    m_fixture.shell().settings()->onConnected(QStringLiteral("srv"));
    auto browser = create<QDvrEventsBrowser>("DvrEventsBrowser");
    browser->show();
    browser->findChild<QLineEdit *>(QStringLiteral("userLineEdit"))->setText(QStringLiteral("ab"));
    browser->findChild<QSpinBox *>(QStringLiteral("sourceNumberSpinBox"))->setValue(3);
    // Only the last severity stays ticked, so the decoded list must be exactly 3.
    for (int i = 0; i < 4; ++i)
        browser->findChild<QListWidget *>(QStringLiteral("severityWidget"))
            ->item(i)
            ->setCheckState(i == 3 ? Qt::Checked : Qt::Unchecked);
    QPromptAnswer name;
    name.accepted = true;
    name.text = QStringLiteral("critical ab");
    // The answer must be waiting before addRequest asks for the name.
    m_prompts.queue(name);
    browser->addRequest();
    ASSERT_EQ(browser->findChild<QComboBox *>(QStringLiteral("predefinedComboBox"))->count(), 1);

    std::unique_ptr<GlobalSettingsInterface> settings(
        m_fixture.shell().settingsManager()->globalSettings("dvrEventSearches"));
    EXPECT_EQ(settings->value("requestNames").toStringList(), QStringList {"critical ab"});
    const QVariantList requests = settings->value("requests").toList();
    ASSERT_EQ(requests.size(), 1);
    // The wire form of the request: int64 times, counted int32 lists, int32
    // source, UTF-16 user, counted strings, int32 limit, little-endian.
    QDataStream in(requests.first().toByteArray());
    // QDataStream reads big-endian by default, so the order has to be set before the first value.
    in.setByteOrder(QDataStream::LittleEndian);
    qint64 time1 = 0, time2 = 0;
    qint32 count = 0, value = 0, source = 0, limit = 0;
    in >> time1 >> time2 >> count;
    QList<qint32> types;
    for (int i = 0; i < count; ++i) {
        in >> value;
        types.append(value);
    }
    in >> count;
    QList<qint32> severities;
    for (int i = 0; i < count; ++i) {
        in >> value;
        severities.append(value);
    }
    in >> source >> count;
    QString user;
    // The count is in UTF-16 units, not bytes: "ab" is stored as 2 followed by four bytes.
    for (int i = 0; i < count; ++i) {
        quint16 unit = 0;
        in >> unit;
        user.append(QChar(unit));
    }
    in >> count;
    EXPECT_EQ(count, 3);
    for (int i = 0; i < count; ++i) {
        qint32 length = 0;
        in >> length;
        // The ids are skipped, not compared: their length is in characters, so twice as many bytes
        // follow.
        in.skipRawData(length * 2);
    }
    in >> limit;
    EXPECT_EQ(in.status(), QDataStream::Ok);
    // Nothing may follow the limit; an additional field would pass the other checks unnoticed.
    EXPECT_TRUE(in.atEnd());
    // From midnight to 23:59:59.999 is 86400000 ms less one.
    EXPECT_EQ(time2 - time1, 86399999);
    EXPECT_EQ(types, dvrEventTypes());
    EXPECT_EQ(severities, QList<qint32> {3});
    EXPECT_EQ(source, 2);
    EXPECT_EQ(user, "ab");
    EXPECT_EQ(limit, 500);

    // Unequal lists: only pairs; a request that does not decode is offered
    // with the defaults; applying one leaves the time range.
    settings->validate();
    ASSERT_TRUE(settings->lock());
    settings->setValue("requestNames", QStringList {"first", "broken", "unpaired"});
    // Three names meet two requests, so two pairs remain. The second value has five bytes, fewer
    // than the eight of the first time field, and cannot be decoded.
    settings->setValue(
        "requests", QVariantList {requests.first(), QByteArray::fromHex("ffffffffff")});
    ASSERT_TRUE(settings->commit());
    browser->hide();
    // Showing the browser again makes it read the saved searches anew, which brings in the values
    // committed from outside.
    browser->show();
    ASSERT_EQ(browser->findChild<QComboBox *>(QStringLiteral("predefinedComboBox"))->count(), 2);
    // The limit of 50 comes from the defaults of the request, not from the form, which starts at
    // 500.
    EXPECT_EQ(browser->savedRequests().at(1).limit, 50);
    EXPECT_EQ(browser->savedRequests().at(1).source, -1);
    browser->findChild<QDateTimeEdit *>(QStringLiteral("beginTimeEdit"))
        ->setDateTime(QDateTime(QDate(2025, 5, 5), QTime(1, 0)));
    browser->findChild<QLineEdit *>(QStringLiteral("userLineEdit"))->clear();
    // The time and the user are changed first, so the checks can tell the restored user from the
    // time range that must stay as edited.
    browser->requestActivated(0);
    EXPECT_EQ(browser->findChild<QLineEdit *>(QStringLiteral("userLineEdit"))->text(), "ab");
    EXPECT_EQ(browser->findChild<QSpinBox *>(QStringLiteral("sourceNumberSpinBox"))->value(), 3);
    EXPECT_EQ(browser->findChild<QDateTimeEdit *>(QStringLiteral("beginTimeEdit"))->dateTime(),
        QDateTime(QDate(2025, 5, 5), QTime(1, 0)));
    browser->requestActivated(1);
    // The undecodable entry applies the defaults: source -1 appears as "All", and its empty
    // recorder list leaves no recorder ticked.
    EXPECT_EQ(browser->findChild<QSpinBox *>(QStringLiteral("sourceNumberSpinBox"))->text(), "All");
    EXPECT_TRUE(browser->checkedDvrIds().isEmpty());

    // Delete asks first.
    m_prompts.clear();
    browser->findChild<QComboBox *>(QStringLiteral("predefinedComboBox"))->setCurrentIndex(0);
    browser->delRequest();
    ASSERT_FALSE(m_prompts.requests().isEmpty());
    EXPECT_EQ(m_prompts.requests().last().title, "Delete predefined search");
    // The list is written back from the pairs, so the name without a request disappears together
    // with the deleted search.
    EXPECT_EQ(settings->value("requestNames").toStringList(), QStringList {"broken"});
}

// Follows one result through the table, the time bar and the CSV file. The context's archive
// number 1 selects the second player, and a mark from another source is put there first to show
// that the browser leaves it alone.
TEST_F(DvrEventsTest, ResultsBoxesMarksSeekAndCsv)
{
    RecordingArchive archive(2);
    m_fixture.shell().setArchiveService(nullptr, nullptr, &archive);
    auto browser = create<QDvrEventsBrowser>("DvrEventsBrowser", {{QStringLiteral("archnum"), 1}});
    RecordingPlayer *player = archive.at(1);
    int otherView = 0;
    QArchMapBarEvent foreign;
    // The source serves as an identity, so the address of a local variable is enough for another
    // owner.
    foreign.source = &otherView;
    player->addEvents({&foreign});

    const qint64 t = QDateTime(QDate(2026, 3, 18), QTime(10, 0)).toMSecsSinceEpoch();
    QDvrEventBrowseRes result;
    // The three events cover a finished one of exactly 24 hours, an open one, and one without
    // duration from a recorder that the list does not know.
    result.events = {event(1, "recA", t, t + 86400000, 2, 1, "a \"quoted\" text"),
        event(2, "recB", t + 1000, 0, 3, 1, "open"), event(3, "recZ", t + 2000, t + 2000, 1)};
    result.events[0].sourceType = QStringLiteral("video");
    result.events[0].source = 4;
    result.overflow = true;
    browser->showResult(result);
    // The overflow is reported once, yet the received events are still shown and marked below.
    ASSERT_EQ(m_prompts.requests().size(), 1);
    EXPECT_EQ(m_prompts.requests().at(0).title, "Event limit exceeded");
    EXPECT_EQ(
        m_prompts.requests().at(0).text, "Only 500 recently finished events can be displayed.");
    QTreeWidget *tree = browser->treeWidget();
    // Newest first.
    EXPECT_EQ(column(tree, QDvrEventsBrowser::IdColumn), (QStringList {"3", "2", "1"}));
    EXPECT_EQ(
        column(tree, QDvrEventsBrowser::EndColumn).mid(0, 2), (QStringList {"-", "ongoing ..."}));
    EXPECT_EQ(column(tree, QDvrEventsBrowser::DurationColumn),
        (QStringList {"", "ongoing ...", " 24h 0m 0s"}));
    // The unknown recC-like id "recZ" has no name in the controller, so its cell falls back to
    // three dots.
    EXPECT_EQ(column(tree, QDvrEventsBrowser::DvrColumn), (QStringList {"...", "Rec B", "Rec A"}));

    // The foreign mark and three of the browser's own. These follow the order of the result,
    // oldest first, unlike the rows of the table.
    ASSERT_EQ(player->marks.size(), 4);
    EXPECT_EQ(player->marks.at(0).source, &otherView);
    const QArchMapBarEvent &mark = player->marks.at(1);
    EXPECT_EQ(mark.source, browser.get());
    EXPECT_EQ(mark.begin, t);
    EXPECT_EQ(mark.end, t + 86400000);
    EXPECT_EQ(mark.text, "a \"quoted\" text");
    EXPECT_EQ(mark.color, QColor(255, 255, 0, 96));
    // The channel is made up from the event's source type, recorder and source. Event 3 has
    // neither a source type nor a source, so its mark has no channel.
    EXPECT_EQ(mark.channel, "video..arch..1..recA..4");
    EXPECT_EQ(player->marks.at(2).color, QColor(255, 0, 0, 96));
    EXPECT_EQ(player->marks.at(3).color, QColor(160, 160, 164, 96));
    EXPECT_TRUE(player->marks.at(3).channel.isEmpty());

    browser->doubleClicked(tree->topLevelItem(2), 5);
    // The last row is event 1, the oldest, so the player is sent to its begin.
    EXPECT_EQ(player->seeks, QList<qint64> {t});

    // CSV: the shown columns, quotes doubled, the separator by the system
    // locale (ctest runs this case under LC_ALL=C and LC_ALL=de_DE.UTF-8).
    QTemporaryDir dir;
    const QString file = dir.filePath("events.csv");
    QPromptAnswer answer;
    answer.accepted = true;
    answer.text = file;
    m_prompts.clear();
    m_prompts.queue(answer);
    browser->exportToCSV();
    ASSERT_GE(m_prompts.requests().size(), 2);
    EXPECT_EQ(m_prompts.requests().at(0).title, "Export list");
    EXPECT_EQ(m_prompts.requests().at(0).filter, "CSV files (*.csv)");
    EXPECT_EQ(m_prompts.requests().at(1).text, "Export finnished!");
    QFile csv(file);
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = csv.readAll().split('\n');
    // A heading and three rows, each closed by CR LF; splitting at the line feed leaves the CR on
    // each line and an empty fifth piece after the last one.
    ASSERT_EQ(lines.size(), 5);
    // A locale with a decimal comma takes the semicolon, so that the separator does not clash with
    // numbers.
    const char s = QLocale::system().decimalPoint() == QLatin1Char(',') ? ';' : ',';
    if (qgetenv("LC_ALL").startsWith("de_DE")) {
        EXPECT_EQ(s, ';');
    }
    // The bar merely stands for the separator here and is replaced by the one in force. The hidden
    // id, duration, type and severity columns do not appear.
    EXPECT_EQ(lines.at(0),
        QByteArray("\"Begin time\"|\"End time\"|\"DVR\"|\"Source\"|\"User\"|\"Message\"|\r")
            .replace('|', s));
    // A date-time cell is the item's text of its value.
    EXPECT_TRUE(lines.at(3).startsWith(
        "\"" + tree->topLevelItem(2)->text(QDvrEventsBrowser::BeginColumn).toUtf8() + "\""));
    EXPECT_TRUE(lines.at(3).contains("\"a \"\"quoted\"\" text\"")) << lines.at(3).constData();
    EXPECT_TRUE(lines.at(3).endsWith(QByteArray(1, s) + "\r"));
    // A file that cannot be opened: the warning box, nothing written.
    answer.text = dir.filePath("missing/folder/events.csv");
    m_prompts.clear();
    m_prompts.queue(answer);
    browser->exportToCSV();
    ASSERT_EQ(m_prompts.requests().size(), 2);
    EXPECT_EQ(m_prompts.requests().at(1).title, "Export");
    EXPECT_TRUE(m_prompts.requests().at(1).text.startsWith("Unable to open file: "));

    // No events: the box, and this view's marks are gone.
    m_prompts.clear();
    browser->showResult(QDvrEventBrowseRes());
    ASSERT_EQ(m_prompts.requests().size(), 1);
    EXPECT_EQ(m_prompts.requests().at(0).text, "No DVR events found matching these criteria!");
    // The mark that remains is the foreign one, since marks are removed by their source.
    ASSERT_EQ(player->marks.size(), 1);
    EXPECT_EQ(tree->topLevelItemCount(), 0);

    // Without a player, double click and marks do nothing.
    m_fixture.shell().setArchiveService(nullptr, nullptr, nullptr);
    browser->showResult(result);
    browser->doubleClicked(tree->topLevelItem(0), 0);
}

// Closing the view has to remove its two marks, because they carry its address as their source,
// and must leave the mark of another owner in place.
TEST_F(DvrEventsTest, AClosedBrowserTakesItsMarksOffTheTimeBar)
{
    RecordingArchive archive(1);
    m_fixture.shell().setArchiveService(nullptr, nullptr, &archive);
    RecordingPlayer *player = archive.at(0);
    int otherView = 0;
    QArchMapBarEvent foreign;
    foreign.source = &otherView;
    player->addEvents({&foreign});
    auto browser = create<QDvrEventsBrowser>("DvrEventsBrowser");
    const qint64 t = QDateTime(QDate(2026, 3, 18), QTime(10, 0)).toMSecsSinceEpoch();
    QDvrEventBrowseRes result;
    result.events = {event(1, "recA", t, t + 1000, 2, 1, "one"), event(2, "recB", t, 0, 3)};
    browser->showResult(result);
    ASSERT_EQ(player->marks.size(), 3);
    browser.reset();
    ASSERT_EQ(player->marks.size(), 1);
    EXPECT_EQ(player->marks.at(0).source, &otherView);
}

TEST_F(DvrEventsTest, TheBrowserMarksThePlayerOfTheContextsArchiveNumberAsItStands)
{
    RecordingArchive archive(2);
    m_fixture.shell().setArchiveService(nullptr, nullptr, &archive);
    QDvrEventBrowseRes result;
    result.events = {event(1, "recA", 1000, 2000)};
    // No number: the first player; a number beyond the players: none (not
    // the first one).
    const struct
    {
        QHash<QString, QVariant> context;
        QList<int> marks;
    } cases[] = {{{}, {1, 0}}, {{{QStringLiteral("archnum"), 1}}, {0, 1}},
        {{{QStringLiteral("archnum"), 5}}, {0, 0}}};
    for (const auto &c : cases) {
        auto browser = create<QDvrEventsBrowser>("DvrEventsBrowser", c.context);
        browser->showResult(result);
        // Each browser is destroyed at the end of its round and takes its marks along, so the
        // counts of one case do not carry over into the next.
        EXPECT_EQ((QList<int> {archive.at(0)->marks.size(), archive.at(1)->marks.size()}), c.marks)
            << c.context.value(QStringLiteral("archnum")).toInt();
    }
    m_fixture.shell().setArchiveService(nullptr, nullptr, nullptr);
}

// Without a recorder controller the browser cannot name or choose recorders, so the DVR column is
// hidden and the request carries no recorder ids. The path is what follows the first dot of the
// view name.
TEST_F(DvrEventsTest, ConfigVariantTakesItsPathFromTheViewName)
{
    auto browser = create<QDvrEventsBrowser>("DvrEventsBrowserConfig.object.events..tolmarc");
    EXPECT_EQ(browser->objectPath(), "object.events..tolmarc");
    EXPECT_FALSE(browser->hasController());
    EXPECT_TRUE(browser->treeWidget()->isColumnHidden(QDvrEventsBrowser::DvrColumn));
    EXPECT_TRUE(browser->fillRequest().dvrIds.isEmpty());
}
