// The video-analytics views of the console, each beside bare Qt doing the
// same:
//
// Result rows: 5,000 events (ten times the search limit) through the
// browser's row fill, sort and column widening, against a bare QTreeWidget
// given the same texts and roles, sorted and widened alike. Printed: time
// per row of each and the ratio (bare / ours, aim >= 0.7).
//
// Live events: one second's 1,000 VcaEventNotify (half of them ends, each
// ending the event started 50 before) published on the device's object and
// handled by the live view of 100 rows (following the newest row), against a
// bare append with the same cap and a linear end match from the newest row. Printed: time per
// second of messages of each and the ratio (bare / ours, aim >= 0.5).

#include "client/plugins/vca/vcadataview.h"
#include "client/plugins/vca/vcaliveview.h"
#include "client/shell/inputcontext.h"
#include "client/window/kiv.h"
#include "core/ifapp.h"
#include "core/ifdeviceinfo.h"
#include "core/ifdevicemanager.h"
#include "framework/iotype.h"
#include "framework/msg.h"
#include "messages/vca_messages/vcamessages.h"
#include "tests/support/client/window/kivfixture.h"
#include "tests/support/media/servedobject.h"

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLocale>
#include <QTreeWidget>

#include <cstdio>
#include <functional>
#include <memory>

using namespace tolmarc::test;

namespace {

// The result texts at the end of main spell out 5,000 and 1,000, so a change of these counts has
// to be made there too.
constexpr int kRows = 5000;
constexpr int kMessages = 1000;
// Base of the event times, in milliseconds since the epoch.
constexpr qint64 kDay = 1772445600000;

// The least of some runs, in milliseconds; the setup before each run is not
// timed.
double leastMs(int runs, const std::function<void()> &work, const std::function<void()> &setup = {})
{
    // Larger than any real run, so the first measurement replaces it.
    double least = 1e300;
    QElapsedTimer timer;
    for (int i = 0; i < runs; ++i) {
        // An empty std::function tests false, so callers without a setup skip this step.
        if (setup)
            setup();
        timer.start();
        work();
        least = qMin(least, timer.nsecsElapsed() / 1e6);
    }
    return least;
}

// Every field follows from i alone, so calling it again with the same i gives an equal event.
// liveStream() relies on this to build an end that matches its start.
QVcaEvent analyticsEvent(int i)
{
    QVcaEvent event;
    event.id = i + 1;
    event.source = i % 4;
    // The product is taken before the remainder. For the 5,000 result rows it reaches at most 4999
    // * 7919 = 39,587,081 ms, below the day's 86,400,000, so the times climb with i and the rows
    // arrive in time order.
    event.time1 = event.localTime1 = kDay + qint64(i) * 7919 % 86400000;
    // Every tenth event has no end time and counts as ongoing. The others last i % 500 seconds: i
    // = 123 gives 123 s, i = 501 gives 1 s.
    event.time2 = event.localTime2 = i % 10 == 0 ? 0 : event.time1 + 1000 * (i % 500);
    event.type = QStringLiteral("type%1").arg(i % 3);
    event.ruleName = QStringLiteral("Rule %1").arg(i % 7);
    event.zoneName = QStringLiteral("Zone %1").arg(i % 5);
    event.className = i % 2 ? QStringLiteral("person") : QStringLiteral("car");
    event.speed = i % 40;
    return event;
}

void bareRows(QTreeWidget &tree, const QList<QVcaEvent> &events, const QHash<int, QString> &cameras,
    const QHash<QString, QString> &types)
{
    // Sorting is off during the fill and switched on again after it, so the rows are sorted once
    // per run rather than while they are being added.
    tree.setSortingEnabled(false);
    tree.clear();
    QList<QTreeWidgetItem *> rows;
    for (const QVcaEvent &e : events) {
        auto *row = new QTreeWidgetItem;
        // Stored as a date and not as text, so that sorting by this column compares times.
        row->setData(0, Qt::DisplayRole, QDateTime::fromMSecsSinceEpoch(e.time1));
        // Whole seconds by integer division: a difference of 123,000 ms shows as " 123s".
        row->setText(1,
            e.time2 == 0 ? QStringLiteral("ongoing ...")
                         : QStringLiteral(" %1s").arg((e.time2 - e.time1) / 1000));
        row->setText(3, cameras.value(e.source));
        row->setData(3, Qt::UserRole, e.source);
        row->setText(4, e.ruleName);
        row->setText(5, e.zoneName);
        row->setText(6, e.className);
        row->setText(7, types.value(e.type));
        row->setData(7, Qt::UserRole, e.type);
        row->setData(10, Qt::DisplayRole, e.speed);
        // An ongoing event leaves its end column empty; a zero would show as the epoch's date.
        if (e.time2 != 0)
            row->setData(11, Qt::DisplayRole, QDateTime::fromMSecsSinceEpoch(e.time2));
        // The rows are gathered first and handed over in one call, after which the tree owns them.
        rows.append(row);
    }
    tree.addTopLevelItems(rows);
    tree.setSortingEnabled(true);
    for (int c = 0; c < tree.columnCount(); ++c) {
        tree.resizeColumnToContents(c);
        tree.setColumnWidth(c, tree.columnWidth(c) + 25);
    }
}

// The live stream: a start a message, and from the 50th on an end of the
// event started 50 before in every other one.
QList<QVcaEvent> liveStream()
{
    // Messages 0 to 49 are starts. Then message 50 starts event 50, message 51 ends event 1,
    // message 52 starts event 51, and so on. That makes 525 starts and 475 ends, and event 0 is
    // not ended.
    QList<QVcaEvent> stream;
    int started = 0;
    for (int i = 0; stream.size() < kMessages; ++i) {
        if (i % 2 == 0 || started < 50) {
            QVcaEvent start = analyticsEvent(started++);
            start.time2 = 0;
            stream.append(start);
        } else {
            // Built from the same index as the start, so id, rule, zone, class and source agree,
            // the fields bareLive() compares. The zero time1 is what marks it as an end.
            QVcaEvent end = analyticsEvent(started - 50);
            end.time1 = 0;
            end.time2 = end.localTime2 = kDay + i;
            stream.append(end);
        }
    }
    return stream;
}

// Columns 0 to 3 show type, rule, zone and class, 4 the camera, 5 the start and 6 the end. The
// user roles hold what an end is matched by, so the writing part below and the comparison must
// change together.
void bareLive(QTreeWidget &tree, const QVcaEvent &e)
{
    auto text
        = [](qint64 ms) { return QLocale::system().toString(QDateTime::fromMSecsSinceEpoch(ms)); };
    if (e.time1 == 0) {
        // From the newest row up. In this stream the start sought is the 50th row looked at, well
        // within the cap of 100. An end without a matching row falls through and is appended with
        // no start time.
        for (int r = tree.topLevelItemCount() - 1; r >= 0; --r) {
            QTreeWidgetItem *row = tree.topLevelItem(r);
            // An empty end column means the row is still open, so a row that already has its end
            // is not matched again.
            if (row->text(6).isEmpty() && row->data(0, Qt::UserRole).toLongLong() == e.id
                && row->data(1, Qt::UserRole).toString() == e.ruleName
                && row->data(2, Qt::UserRole).toString() == e.zoneName
                && row->data(3, Qt::UserRole).toString() == e.className
                && row->data(4, Qt::UserRole).toInt() == e.source) {
                row->setText(6, text(e.localTime2));
                return;
            }
        }
    }
    // The oldest row goes before the new one is added, so there are never more than 100.
    // takeTopLevelItem() hands the row to the caller, hence the delete.
    if (tree.topLevelItemCount() >= 100)
        delete tree.takeTopLevelItem(0);
    auto *row = new QTreeWidgetItem;
    const QString keys[] = {e.type, e.ruleName, e.zoneName, e.className};
    for (int c = 0; c < 4; ++c) {
        row->setText(c, keys[c]);
        // Column 0 shows the type but carries the event id in its role; the other three carry
        // their own text.
        row->setData(c, Qt::UserRole, c == 0 ? QVariant(e.id) : QVariant(keys[c]));
    }
    row->setText(4, QStringLiteral("Camera %1").arg(e.source + 1));
    row->setData(4, Qt::UserRole, e.source);
    if (e.time1 != 0)
        row->setText(5, text(e.localTime1));
    tree.addTopLevelItem(row);
}

} // namespace

int main(int argc, char **argv)
{
    // Unlike a fixed setting, this leaves a platform chosen in the environment in force. It must
    // come before the QApplication.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    auto fixture = std::make_unique<KivFixture>();
    IfApp *app = fixture->shell().app();
    registerVcaMessages(app->ioManager());
    {
        QIfHolder<IfDeviceInfo> device;
        app->deviceManager()->device(QStringLiteral("pelk.bench"), device.slot());
        device->setActive(true);
        // The video items are numbered 0 to 3, the range of source in analyticsEvent(), so every
        // camera of the events has an entry here.
        device->readXml(QStringLiteral(
            "<device name=\"pelk.bench\"><config><item object=\"object.vca\"/></config><types>"
            "<type id=\"video\" liveMask=\"1111\" archMask=\"1111\"><item number=\"0\" "
            "name=\"Hall\"/><item number=\"1\" name=\"Gate\"/><item number=\"2\" "
            "name=\"Yard\"/><item number=\"3\" name=\"Lot\"/></type></types></device>"));
    }
    // The ids are the three that analyticsEvent() hands out, type0 to type2. The served object's
    // callback refers to this record, so it is declared first and outlives it.
    QVcaGetInfoRes info;
    for (int t = 0; t < 3; ++t)
        info.types.append({QStringLiteral("type%1").arg(t), QStringLiteral("Type %1").arg(t)});
    ServedObject served(app, QStringLiteral("object.vca..pelk.bench"), [&](IfMsgBase *message) {
        // Only the request for the info is answered here. Its response is filled in before
        // finish() reports success.
        if (auto get = QIfHolder<IfVcaGetInfo>::adopt(qIfCast<IfVcaGetInfo>(message))) {
            *qCmdResponse<QVcaGetInfo>(get.get()) = info;
            get->finish(QCmdResult::Succeeded);
        }
    });

    // Result rows.
    {
        QVcaDataView view(fixture->services(), QStringLiteral("VcaDataView.object.vca..pelk.bench"),
            nullptr, nullptr, {});
        view.show();
        QList<QVcaEvent> events;
        for (int i = 0; i < kRows; ++i)
            events.append(analyticsEvent(i));
        // The labels come from the view itself, so the bare tree shows the same camera texts.
        QHash<int, QString> cameras;
        for (int c = 0; c < 4; ++c)
            cameras.insert(c, view.cameraLabel(c));
        QHash<QString, QString> types;
        for (const QVcaNamedItem &type : info.types)
            types.insert(type.id, type.name);
        QTreeWidget bare;
        bare.setColumnCount(QVcaDataView::ColumnCount);
        bare.header()->setDefaultSectionSize(150);
        bare.setUniformRowHeights(true);
        for (int c : {2, 5, 7, 8, 9, 10, 11})
            bare.hideColumn(c);
        // Both trees get the same sort column before the timing, so each run sorts by start time
        // on either side.
        bare.sortByColumn(0, Qt::AscendingOrder);
        view.treeWidget()->sortByColumn(0, Qt::AscendingOrder);
        const double ours = leastMs(5, [&] { view.showEvents(events); });
        const double reference = leastMs(5, [&] { bareRows(bare, events, cameras, types); });
        // A wrong row count would mean that the time belongs to a different amount of work; it is
        // reported on stderr and the run goes on.
        if (view.treeWidget()->topLevelItemCount() != kRows)
            std::fprintf(
                stderr, "the browser shows %d rows\n", view.treeWidget()->topLevelItemCount());
        std::printf("result rows (5,000 events): browser %.2f us a row, bare QTreeWidget %.2f us a "
                    "row, ratio %.2f (aim >= 0.7)\n",
            ours * 1000 / kRows, reference * 1000 / kRows, reference / ours);
    }

    // Live events.
    {
        fixture->shell().current()->setDevice(QStringLiteral("pelk.bench"));
        QVcaLiveView view(fixture->services(), QStringLiteral("VcaLiveView"), nullptr, nullptr, {});
        // The same size as the bare tree below, so both have the same area to lay out.
        view.resize(969, 588);
        view.show();
        const QList<QVcaEvent> stream = liveStream();
        // Created before the timing and published again in each run, so making the messages is not
        // part of the figure.
        QList<QIfHolder<QVcaEventNotify>> messages;
        for (const QVcaEvent &event : stream) {
            QIfHolder<QVcaEventNotify> message = qIoCreate<QVcaEventNotify>(app->ioManager());
            qMsgData<QVcaEventNotify>(message.get())->event = event;
            messages.append(message);
        }
        QIfHolder<QVcaEventNotify> last = qIoCreate<QVcaEventNotify>(app->ioManager());
        // A marker published after the stream. Stream ids start at 1, so -1 cannot be mistaken for
        // one of them.
        qMsgData<QVcaEventNotify>(last.get())->event = analyticsEvent(-2); // id -1
        auto lastShown = [&] {
            const int rows = view.treeWidget()->topLevelItemCount();
            return rows > 0
                && view.treeWidget()->topLevelItem(rows - 1)->data(0, Qt::UserRole).toLongLong()
                == -1;
        };
        // Runs untimed before each run of the two measurements. The wait below ends when the last
        // row has id -1, so a marker row left from the run before would end it too early.
        const auto rebind = [&] { view.connectEventsCallback(); };
        const double ours = leastMs(
            5,
            [&] {
                for (const auto &message : messages)
                    served.publish(message.get());
                served.publish(last.get());
                // The event loop is turned until the marker is the last row, so the time includes
                // handling what was published and not just the publishing.
                while (!lastShown())
                    QCoreApplication::processEvents();
            },
            rebind);
        // The same events passed straight to the view's handler, without messages or event loop.
        // Set beside the figure above, it shows how much of that is delivery.
        const double handler = leastMs(
            5,
            [&] {
                for (const QVcaEvent &event : stream)
                    view.handleEvent(event);
            },
            rebind);
        QTreeWidget bare;
        bare.setColumnCount(7);
        bare.resize(969, 588);
        bare.show();
        const double reference = leastMs(5, [&] {
            // Part of the timed work. Without it, every run after the first would start with the
            // rows of the one before.
            bare.clear();
            for (const QVcaEvent &event : stream)
                bareLive(bare, event);
        });
        // The ratio is taken from the whole path through publishing, not from the handler alone.
        std::printf("live events (1,000 a second, half ends, 100 rows): view %.2f ms a second "
                    "(its handler %.2f ms), bare append and end match %.2f ms, ratio %.2f "
                    "(aim >= 0.5)\n",
            ours, handler, reference, reference / ours);
    }
    fixture.reset();
    return 0;
}
