// Recorder events in the console, two paths beside bare Qt doing the same:
//
// Result fill: 100,000 events through the event browser's result step (row
// fill with the recorder names of the controller, tool tips and colours,
// sorting switched on, every column widened to its contents) against a bare
// QTreeWidget filled with the same texts and user roles, sorted and widened
// alike. Printed: time per row of each, speed ratio (bare / browser, aim
// >= 0.7) and resident memory per 100,000 rows (browser / bare, aim <= 1.3).
//
// Live path: 100,000 recorder events (half of them ends, 1,000 recorders)
// through the recent events list and one live view with
// "dvrEvents.recentListSize" 100000, against a bare loop that appends the
// same rows and finds an end's row through a QHash of id to row. Printed:
// time per event of each and the speed ratio (bare / ours, aim >= 0.5).

#include "bench/residentmemory.h"
#include "client/plugins/dvrevents/dvreventsbrowser.h"
#include "client/plugins/dvrevents/dvreventsliveview.h"
#include "client/plugins/dvrevents/dvreventstree.h"
#include "client/plugins/dvrevents/kivplugindvrevents.h"
#include "client/plugins/dvrevents/recentdvreventslist.h"
#include "client/widgets/eventbrowsing.h"
#include "client/window/kiv.h"
#include "core/app.h"
#include "media/eventtexts.h"
#include "tests/support/client/widgets/recorderstore.h"
#include "tests/support/client/window/kivfixture.h"

#include <QApplication>
#include <QDateTime>
#include <QFile>
#include <QHash>
#include <QTreeWidget>

#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

using Clock = std::chrono::steady_clock;
// kEvents is also the size given to the recent events list, and half of it is the row count
// expected of the live view. It has to stay even and above 200, since liveEvents pairs starts with
// ends 100 apart.
constexpr int kEvents = 100000;
constexpr int kRecorders = 1000;
constexpr int kRepeats = 3;

// Wall time from a clock that never runs backwards; waiting and other load on the machine are
// counted in, which is why the best of several repeats is kept.
double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Used for the stored recorders and for the events alike, so a dvrId in an event has a record with
// a name.
QString recorderId(int n)
{
    return QStringLiteral("rec%1").arg(n);
}

QList<QDvrEvent> searchResult()
{
    QList<QDvrEvent> events;
    events.reserve(kEvents);
    const qint64 base = QDateTime(QDate(2026, 3, 1), QTime(0, 0)).toMSecsSinceEpoch();
    for (int i = 0; i < kEvents; ++i) {
        QDvrEvent e;
        // Ids and times fall as i grows, so the list starts with the newest event, which is also
        // the order of the descending sort on column 0.
        e.id = kEvents - i;
        e.time1 = base + qint64(kEvents - i) * 7000;
        e.localTime1 = e.time1;
        // Every fifth event gets no end and shows as ongoing. The others last between 0.5 s and
        // about 98 minutes: i = 1 gives 61,500 ms. The extra 500 keeps the end after the start
        // even when i % 97 is 0.
        if (i % 5 != 0) {
            e.time2 = e.time1 + (i % 97) * 61000 + 500;
            e.localTime2 = e.time2;
        }
        e.dvrId = recorderId(i % kRecorders);
        e.sourceType = QStringLiteral("input");
        e.source = i % 8;
        e.sourceName = QStringLiteral("Input %1").arg(i % 8);
        e.user = i % 3 ? QString() : QStringLiteral("operator");
        e.type = (i % 4) ? 12 : 13;
        e.severity = i % 4;
        // Every seventh message is empty, so the fill also goes through the case where the type's
        // text stands in for it.
        e.message = i % 7 ? QStringLiteral("Motion on input %1").arg(i % 8) : QString();
        events.append(e);
    }
    return events;
}

// The bare fill of the same cells: texts, date-time values, user roles.
void bareFill(QTreeWidget &tree, const QList<QDvrEvent> &events)
{
    tree.clear();
    // With sorting on, the tree would have to keep its order while rows arrive. It is switched on
    // again after the insert, which sorts once by the column and direction chosen when the widget
    // was made.
    tree.setSortingEnabled(false);
    QList<QTreeWidgetItem *> rows;
    rows.reserve(events.size());
    for (const QDvrEvent &e : events) {
        // Built without a parent, so setting cells notifies no view. The tree takes ownership when
        // the whole batch is added in one call.
        auto *item = new QTreeWidgetItem;
        // The cell holds a date-time value, not a text, so the sort compares points in time rather
        // than formatted strings.
        item->setData(0, Qt::DisplayRole, QDateTime::fromMSecsSinceEpoch(e.time1));
        item->setData(0, Qt::UserRole, e.time1);
        if (e.time2 > 0)
            item->setData(1, Qt::DisplayRole, QDateTime::fromMSecsSinceEpoch(e.time2));
        else
            item->setText(1, QStringLiteral("ongoing ..."));
        item->setData(1, Qt::UserRole, e.time2);
        item->setText(2, QString::number(e.id));
        item->setText(3, eventDurationText(e.time1, e.time2));
        item->setText(4, e.dvrId);
        item->setText(5, e.sourceName);
        item->setText(6, e.user);
        item->setText(7, dvrEventTypeText(e.type));
        item->setText(8, eventSeverityText(e.severity));
        item->setText(9, e.message.isEmpty() ? dvrEventTypeText(e.type) : e.message);
        rows.append(item);
    }
    tree.addTopLevelItems(rows);
    tree.setSortingEnabled(true);
    for (int c = 0; c < tree.columnCount(); ++c) {
        tree.resizeColumnToContents(c);
        tree.setColumnWidth(c, tree.columnWidth(c) + 15);
    }
}

// ms is the shortest of the repeats, while kb is the growth in the last one.
struct Figures
{
    double ms = 0;
    qint64 kb = 0;
};

// make builds the widget (outside the figures), fill fills it; the resident
// growth of the last repeat is kept.
template <class Make, class Fill> Figures measureFill(Make make, Fill fill)
{
    Figures figures;
    // Larger than any real time, so the first repeat always replaces it.
    figures.ms = 1e300;
    for (int r = 0; r < kRepeats; ++r) {
        auto widget = make();
        // Hands freed heap pages back to the system. Otherwise the fill could reuse pages left
        // from the previous repeat's widget, and the resident size would grow by less than the
        // rows take.
        malloc_trim(0);
        const qint64 before = residentKb();
        const auto start = Clock::now();
        fill(*widget);
        // The time is read before the memory, so that reading the memory is not part of it. The
        // widget is destroyed at the end of the pass, after both figures are taken.
        figures.ms = std::min(figures.ms, msSince(start));
        figures.kb = residentKb() - before;
    }
    return figures;
}

// Gives kEvents entries: 50,000 starts, 49,900 ends mixed in between them and 100 ends after the
// last start.
QList<QDvrEvent> liveEvents()
{
    QList<QDvrEvent> events;
    events.reserve(kEvents);
    const qint64 base = QDateTime(QDate(2026, 3, 1), QTime(0, 0)).toMSecsSinceEpoch();
    // Starts and ends alternate; each end closes the event begun 100
    // earlier, the last hundred close at the end.
    const qint64 starts = kEvents / 2;
    // An end repeats the id and recorder of its start but leaves time1 unset, which is how the
    // bare loop tells the two apart.
    auto end = [&](qint64 n, qint64 at) {
        QDvrEvent e;
        // The ids begin at 2^32 and do not fit in 32 bits, so whatever maps them needs a 64-bit
        // key. The cast comes before the shift because shifting a 32-bit int by 32 is undefined.
        e.id = (qint64(1) << 32) + n;
        e.time2 = at;
        e.localTime2 = at;
        e.dvrId = recorderId(int(n % kRecorders));
        e.type = 12;
        events.append(e);
    };
    for (qint64 i = 0; i < starts; ++i) {
        QDvrEvent e;
        e.id = (qint64(1) << 32) + i;
        e.time1 = base + i * 1000;
        e.localTime1 = e.time1;
        e.dvrId = recorderId(int(i % kRecorders));
        e.sourceType = QStringLiteral("input");
        e.source = int(i % 8);
        e.sourceName = QStringLiteral("Input %1").arg(i % 8);
        e.type = 12;
        e.severity = int(i % 4);
        e.message = QStringLiteral("Motion %1").arg(i);
        events.append(e);
        // From i = 100 on, a start is followed by the end of the event 100 before it: event 0
        // starts at base and ends at base + 100,500 ms. About a hundred events are open at any
        // time.
        if (i >= 100)
            end(i - 100, e.time1 + 500);
    }
    // Closes the events the loop left open, later than every start: number 49,900 starts at
    // 49,900,000 ms after base and ends at 50,049,900.
    for (qint64 n = starts - 100; n < starts; ++n)
        end(n, base + starts * 1000 + n);
    return events;
}

} // namespace

int main(int argc, char **argv)
{
    // A platform chosen in the environment is kept. The default has to be set before the
    // application object is built, which reads it.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    // The recent list is given room for kEvents entries, twice the number of different events in
    // the live path.
    auto fixture = std::make_unique<tolmarc::test::KivFixture>(
        QStringList {"-dvrEvents.recentListSize", QString::number(kEvents)});
    tolmarc::test::RecorderStore store(fixture->app());
    QString tree = QStringLiteral("<item text=\"DVRs\" object=\"group.root\" group=\"1\">");
    QList<QDvrInfo> records;
    for (int n = 0; n < kRecorders; ++n) {
        QDvrInfo info;
        info.dvrId = recorderId(n);
        info.name = QStringLiteral("Recorder %1").arg(n);
        records.append(info);
        tree += QStringLiteral("<item text=\"%1\" object=\"%2\"/>").arg(info.name, info.dvrId);
    }
    tree += QStringLiteral("</item>");
    store.set(tree, records);
    // The browser takes recorder names from the controller, so without the loaded list the
    // comparison would mean nothing and the run stops.
    if (!store.follow()) {
        std::fprintf(stderr, "the recorder controller did not load the list\n");
        return 1;
    }
    auto *plugin = new QKivPluginDvrEvents(QStringLiteral("tolmarc"), &fixture->shell());
    plugin->initialize(QString(), &fixture->shell());

    // Result fill.
    QDvrEventBrowseRes result;
    // Made once, outside the clock, and used for both fills, so they show the same events.
    result.events = searchResult();
    const Figures browser = measureFill(
        [&] {
            return std::make_unique<QDvrEventsBrowser>(QStringLiteral("object.events..tolmarc"),
                fixture->services(), QStringLiteral("DvrEventsBrowser"), nullptr, nullptr,
                QHash<QString, QVariant>(), nullptr);
        },
        [&](QDvrEventsBrowser &view) {
            // The row count is checked so that a fill that shows too little does not pass for a
            // fast one. A mismatch is reported on stderr and the run goes on.
            view.showResult(result);
            if (view.treeWidget()->topLevelItemCount() != kEvents)
                std::fprintf(
                    stderr, "the browser shows %d rows\n", view.treeWidget()->topLevelItemCount());
        });
    const Figures bare = measureFill(
        [] {
            // Ten columns, as bareFill writes cells 0 to 9. The sort column is chosen here, before
            // the fill switches sorting off and on.
            auto view = std::make_unique<QTreeWidget>();
            view->setColumnCount(10);
            view->sortByColumn(0, Qt::DescendingOrder);
            return view;
        },
        [&](QTreeWidget &view) { bareFill(view, result.events); });
    std::printf("result fill, %d rows: browser %.0f ms (%.2f us/row), bare QTreeWidget %.0f ms "
                "(%.2f us/row)\n",
        kEvents, browser.ms, browser.ms * 1000 / kEvents, bare.ms, bare.ms * 1000 / kEvents);
    std::printf("ratio %-46s %.2f (aim >= 0.7)\n", "bare fill / browser fill (speed)",
        bare.ms / browser.ms);
    std::printf("resident per %d rows: browser %lld kB, bare %lld kB\n", kEvents,
        static_cast<long long>(browser.kb), static_cast<long long>(bare.kb));
    // Growth of the resident size can come out as zero or below, and then no ratio is printed.
    // Here ours is on top, so smaller is better, unlike in the speed ratios.
    if (bare.kb > 0)
        std::printf("ratio %-46s %.2f (aim <= 1.3)\n", "browser / bare resident memory",
            double(browser.kb) / double(bare.kb));

    // Live path.
    const QList<QDvrEvent> live = liveEvents();
    double oursMs = 1e300;
    for (int r = 0; r < kRepeats; ++r) {
        // The plugin's list outlives the repeats and is fed the same ids in each of them, so it is
        // told that the connection is gone before a new view is made.
        plugin->findChild<QRecentDvrEventsList *>(QStringLiteral("recentList"))
            ->onConnectionStateChanged(false);
        auto view = std::make_unique<QDvrEventsLiveView>(
            plugin->findChild<QRecentDvrEventsList *>(QStringLiteral("recentList")),
            fixture->services(), QStringLiteral("DvrEventsLiveView"), nullptr, nullptr,
            QHash<QString, QVariant>(), nullptr);
        // The clock starts when the view already stands, so building it is not counted; an event's
        // time covers the list and the view that follows it.
        const auto start = Clock::now();
        for (const QDvrEvent &e : live)
            plugin->findChild<QRecentDvrEventsList *>(QStringLiteral("recentList"))->handleEvent(e);
        oursMs = std::min(oursMs, msSince(start));
        // Half of kEvents, because an end must complete the row of its start and not add one of
        // its own.
        if (view->treeWidget()->topLevelItemCount() != kEvents / 2)
            std::fprintf(
                stderr, "the live view shows %d rows\n", view->treeWidget()->topLevelItemCount());
    }
    double bareMs = 1e300;
    for (int r = 0; r < kRepeats; ++r) {
        QTreeWidget view;
        view.setColumnCount(10);
        // The pointers are borrowed: the tree owns the items. The hash is declared after the tree
        // and is gone before it.
        QHash<qint64, QTreeWidgetItem *> rows;
        const auto start = Clock::now();
        for (const QDvrEvent &e : live) {
            // No start time marks an end. If its id is not in the hash, value() gives null and the
            // event is passed over.
            if (e.time1 == 0) {
                QTreeWidgetItem *item = rows.value(e.id);
                if (item) {
                    item->setData(2, Qt::DisplayRole, QDateTime::fromMSecsSinceEpoch(e.time2));
                    // The end event carries no start time, so it is read back from the user role
                    // of column 1, where the start's row stored it. Event 0 thus gets a duration
                    // of 100,500 ms.
                    item->setText(
                        3, eventDurationText(item->data(1, Qt::UserRole).toLongLong(), e.time2));
                }
                continue;
            }
            auto *item = new QTreeWidgetItem;
            item->setText(0, QString::number(e.id));
            item->setData(1, Qt::DisplayRole, QDateTime::fromMSecsSinceEpoch(e.time1));
            item->setData(1, Qt::UserRole, e.time1);
            item->setText(2, QStringLiteral("ongoing ..."));
            item->setText(3, QStringLiteral("ongoing ..."));
            item->setText(4, e.dvrId);
            item->setText(5, e.sourceName);
            item->setText(6, e.user);
            item->setText(7, dvrEventTypeText(e.type));
            item->setText(8, eventSeverityText(e.severity));
            item->setText(9, e.message);
            // Added one at a time, unlike in bareFill, because live events arrive singly. Sorting
            // is off in this tree, so a new row goes to the end.
            view.addTopLevelItem(item);
            rows.insert(e.id, item);
        }
        bareMs = std::min(bareMs, msSince(start));
    }
    // The time is divided by all 100,000 events, ends included: 500 ms would print as 5.00 us per
    // event.
    std::printf("live path, %d events (half ends, %d recorders): ours %.0f ms (%.2f us/event), "
                "bare %.0f ms (%.2f us/event)\n",
        kEvents, kRecorders, oursMs, oursMs * 1000 / kEvents, bareMs, bareMs * 1000 / kEvents);
    std::printf("ratio %-46s %.2f (aim >= 0.5)\n", "bare live loop / recent list + live view",
        bareMs / oursMs);

    // The plugin is unregistered and deleted while the shell it was initialised with still exists;
    // the fixture goes when main returns.
    plugin->unregister();
    delete plugin;
    return 0;
}
