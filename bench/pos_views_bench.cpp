// The POS views of the console, each beside bare Qt doing the same:
//
// Page fill: one result page of the POS browser (200 events, the full view
// of 27 columns, picture tool tips of the cached products and cashiers, a
// "Loading data ..." placeholder per row, sorting and column widths) against
// a bare QTreeWidget filled with the same texts, tool tips and placeholders,
// in turn. Printed: the median time per page of each and the speed ratio
// (bare / ours, aim >= 0.7).
//
// Picture update: "Update images" over 1,000 cached pictures of which none
// changed, against one command round trip of the same list and a bare
// QFileInfo size loop over the files, in turn. Printed: the median time per
// update of each and the ratio (bare / ours, aim >= 0.8).
//
// Archive rows: the archive receipt rebuilding 500 events into rows (gaps,
// the 100-row limit) against a bare QTableWidget filled with the same items,
// in turn. Printed: the median time per rebuild and the ratio (aim >= 0.7). Memory: the live
// receipt fed 20,000 events; printed its row count and the resident growth.
//
// Export: "Export to CSV file ..." of a search of 120,000 events (600 pages
// of 200 from a served stand-in of the recorder's POS object, the full view)
// under its progress dialog, and a list widget of 120,000 rows written as
// the event lists export theirs. Printed: rows written per second of each
// (aim >= 20,000).

#include "bench/residentmemory.h"
#include "client/plugins/pos/posarchiveview.h"
#include "client/plugins/pos/posbrowserview.h"
#include "client/plugins/pos/posimagesclient.h"
#include "client/plugins/pos/posliveview.h"
#include "client/shell/tableexport.h"
#include "client/widgets/cmddialog.h"
#include "client/window/kiv.h"
#include "core/ifapp.h"
#include "core/ifdeviceinfo.h"
#include "core/ifdevicemanager.h"
#include "core/ifmsg.h"
#include "core/ifobjectmanager.h"
#include "framework/iotype.h"
#include "messages/pos_messages/posmessages.h"
#include "tests/support/client/window/kivfixture.h"
#include "tests/support/media/servedobject.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QImage>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

using namespace tolmarc::test;

namespace {

using Clock = std::chrono::steady_clock;
// The same 200 serves the page fill and the export, where 120,000 events / 200 makes the 600 pages
// that the count of queries is checked against.
constexpr int kPage = 200;
constexpr int kPictures = 1000;
constexpr int kArchiveEvents = 500;

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The result of the work is dropped inside the timed span. For a lambda that returns a holder,
// such as roundTrip, letting go of the command is therefore part of the time.
template <class F> double timeOf(F &&work)
{
    const auto start = Clock::now();
    work();
    return msSince(start);
}

// Takes a copy, so the caller's samples keep their round order. The list must not be empty. With
// an odd count the result is the true middle: 31 samples give index 15, with 15 on either side.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// A type's position in eventTypes is its number and matches the position in eventNames, so 0 is
// Begin, 1 is Sale and 6 is End. Types 3 to 5 have empty names and no event here uses them.
QPosConfigResponse fullConfig()
{
    QPosConfigResponse config;
    config.eventNames = QStringList({"Begin", "Sale", "Void", "", "", "", "End"});
    for (int t = 0; t < 7; ++t) {
        QPosEventType type;
        // With each flag on for all types, no column of the full view stays out: 19 fixed ones,
        // four values and four data texts make the 27.
        type.supported = type.isTransaction = type.isName = type.isCode = type.isQuantity
            = type.isUnitPrice = type.isTotalPrice = type.isDiscount = type.isToPay
            = type.isPaymentType = type.isPayment = type.isChange = type.isTax = type.isCardNo
            = type.isCashier = true;
        type.isValue = {true, true, true, true};
        type.isData = {true, true, true, true};
        config.events.eventTypes.append(type);
    }
    config.columns.valueNames = {"V1", "V2", "V3", "V4"};
    config.columns.dataNames = {"D1", "D2", "D3", "D4"};
    return config;
}

QList<QPosEvent> page()
{
    QList<QPosEvent> events;
    for (int i = 0; i < kPage; ++i) {
        QPosEvent e;
        e.id = i + 1;
        // Five events share a group, so 200 events make 40 groups, 1000 to 1039. The first event
        // of a group is its Begin, the other four are Sales.
        e.groupId = 1000 + i / 5;
        e.transactionId = e.groupId;
        e.posId = i % 4;
        // A fixed start keeps the data the same from run to run; the events lie one second apart.
        e.time = 1772445600000 + i * 1000;
        e.type = i % 5 == 0 ? 0 : 1;
        // Only 20 names occur, so the tool tips look up the same 20 pictures again and again. All
        // of them are among the products main() saves.
        e.name = QStringLiteral("Product %1").arg(i % 20);
        e.code = QString::number(4000000 + i);
        e.quantity = 1000 + i;
        // Prices are in thousandths. For i = 10 the value is 1600, which amount() turns into "1.6"
        // and textOSD into "1.60" padded to eight characters.
        e.unitPrice = e.totalPrice = 1500 + i * 10;
        e.tax = 19000;
        // Every third event has cashier 7. For bareFill() a negative number means that there is
        // none, and the cell and its tool tip stay unset.
        e.cashier = i % 3 ? -1 : 7;
        for (int v = 0; v < 4; ++v) {
            e.value[v] = v * 1000 + i;
            e.data[v] = QStringLiteral("d%1").arg(v);
        }
        e.textOSD = QStringLiteral("%1 %2").arg(e.name).arg(e.totalPrice / 1000.0, 8, 'f', 2);
        events.append(e);
    }
    return events;
}

// QString::number keeps six significant digits and drops trailing zeros: 1500 gives "1.5" and 3199
// gives "3.199". The amounts made by page() are small enough to lose nothing.
QString amount(qint64 v)
{
    return QString::number(double(v) / 1000.0);
}

// The image client is used for paths and tags, so the reference also pays for asking the file
// system about pictures. Clearing the rows of the previous round is part of the time too.
void bareFill(QTreeWidget &tree, const QList<QPosEvent> &events, const QPosImagesClient &images)
{
    tree.clear();
    tree.setUpdatesEnabled(false);
    // With sorting on, rows could move while their cells are being set. Switched back on after the
    // loop, it sorts the finished rows once.
    tree.setSortingEnabled(false);
    for (const QPosEvent &e : events) {
        auto *item = new QTreeWidgetItem(&tree);
        item->setText(0, e.textOSD);
        // Stored as a number instead of a text, so that sorting puts 9 before 10. Position and
        // time are set as data for the same reason.
        item->setData(1, Qt::DisplayRole, e.id);
        item->setData(1, Qt::UserRole, e.groupId);
        item->setText(2, e.type == 0 ? QStringLiteral("Begin") : QStringLiteral("Sale"));
        // Positions count from 0 in the event and from 1 in the cell.
        item->setData(3, Qt::DisplayRole, e.posId + 1);
        item->setData(4, Qt::DisplayRole, QDateTime::fromMSecsSinceEpoch(e.time));
        item->setText(5, QString::number(e.transactionId));
        item->setText(6, e.name);
        item->setText(7, amount(e.quantity));
        item->setText(8, amount(e.unitPrice));
        item->setText(9, amount(e.totalPrice));
        // The tax goes in undivided, so 19000 is shown as "19000", unlike the amounts around it.
        item->setText(10, QString::number(e.tax));
        item->setText(11, amount(e.discount));
        item->setText(12, amount(e.toPay));
        item->setText(13, amount(e.payment));
        item->setText(14, e.paymentType);
        item->setText(15, amount(e.change));
        item->setText(16, e.cardNo);
        item->setText(17, e.code);
        if (e.cashier >= 0) {
            item->setText(18, QStringLiteral("Anna"));
            item->setToolTip(18,
                QFileInfo::exists(images.imageFilePath("Anna", "cashiers"))
                    ? QPosImagesClient::imageTag(images.imageFilePath("Anna", "cashiers"))
                    : QString());
        }
        // The values fill columns 19 to 22 and the data texts 23 to 26, the last of the 27.
        for (int v = 0; v < 4; ++v) {
            item->setText(19 + v, amount(e.value[v]));
            item->setText(23 + v, e.data[v]);
        }
        // Begin rows carry a product name as well but get no picture tip, which leaves 160 of the
        // 200 rows with a lookup.
        if (e.type == 1) {
            const QString path = images.imageFilePath(e.name, "products");
            const QString tip
                = QFileInfo::exists(path) ? QPosImagesClient::imageTag(path) : QString();
            item->setToolTip(6, tip);
            item->setToolTip(0, tip);
        }
        // The child makes the row expandable. The 1 is the item's type, not a column.
        auto *placeholder = new QTreeWidgetItem(item, 1);
        placeholder->setText(0, QStringLiteral("Loading data ..."));
        placeholder->setBackground(0, Qt::white);
        placeholder->setForeground(0, Qt::black);
    }
    tree.setUpdatesEnabled(true);
    tree.setSortingEnabled(true);
    // Widths come last, when all texts are in place; measured earlier they would miss the later
    // rows.
    for (int c = 0; c < tree.columnCount(); ++c)
        tree.resizeColumnToContents(c);
}

// The picture store: a list of the cached pictures, each of its file's size.
class Store
{
public:
    // The handler captures this, so a Store must stay where it was built. The list is declared
    // before the served object: it exists before a command can arrive and outlives the object that
    // reads it.
    Store(IfApp *app, const QList<QPosImageInfo> &images)
        : m_images(images)
        , m_served(app, QStringLiteral("object.pos.images..tolmarc"),
              [this](IfMsgBase *command) { handle(command); })
    { }

private:
    // Both branches finish the message, so a sender that waits gets an answer for an unknown
    // command too. The list is put into the response before finish() hands it back.
    void handle(IfMsgBase *message)
    {
        if (auto list = QIfHolder<IfPosGetImageList>::adopt(qIfCast<IfPosGetImageList>(message))) {
            qCmdResponse<QPosGetImageList>(list.get())->images = m_images;
            list->finish(QCmdResult::Succeeded);
        } else {
            message->finish(QCmdResult::Failed);
        }
    }
    QList<QPosImageInfo> m_images;
    ServedObject m_served;
};

} // namespace

// Each measurement has its own block, so its views and served objects are gone before the next one
// starts. The picture files and their list are shared, and the blocks rely on them staying
// unchanged.
int main(int argc, char **argv)
{
    // Must come before the QApplication, which picks its platform when it is built. A platform set
    // by the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    QTemporaryDir cache;
    auto fixture = std::make_unique<KivFixture>(QStringList {"-pos.imagesPath", cache.path()});
    registerPosMessages(fixture->shell().app()->ioManager());

    // Cached pictures: 1,000 products, one cashier.
    QDir().mkpath(cache.filePath("products"));
    // QImage::save does not create directories, so both must exist before the pictures are
    // written.
    QDir().mkpath(cache.filePath("cashiers"));
    QImage picture(64, 64, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    QList<QPosImageInfo> listed;
    for (int i = 0; i < kPictures; ++i) {
        const QString name = QStringLiteral("Product %1").arg(i);
        const QString path = cache.filePath("products/" + name + ".png");
        picture.save(path);
        // The size is read back from the saved file, so the list agrees with the cache and an
        // update finds nothing to fetch.
        listed.append({name, QStringLiteral("products"), QFileInfo(path).size()});
    }
    // This picture is for the cashier tool tips of the page fill and is not in the list that the
    // Store serves.
    picture.save(cache.filePath("cashiers/Anna.png"));

    // Page fill.
    {
        QPosBrowserView view(
            "tolmarc", fixture->services(), "PosBrowserView", nullptr, nullptr, {});
        view.setPosConfig(fullConfig());
        view.changeViewType();
        const QList<QPosEvent> events = page();
        QTreeWidget bare;
        bare.setColumnCount(27);
        bare.header()->setDefaultSectionSize(50);
        // In turn, each first in every other round; medians.
        constexpr int kRounds = 31;
        std::vector<double> ours, reference;
        const auto fill = [&] { view.fillRows(events); };
        // Uses the view's own image client, so both sides look for their pictures in the same
        // cache.
        const auto bareFillPage = [&] { bareFill(bare, events, *view.imagesClient()); };
        for (int r = 0; r < kRounds; ++r) {
            if (r % 2) {
                ours.push_back(timeOf(fill));
                reference.push_back(timeOf(bareFillPage));
            } else {
                reference.push_back(timeOf(bareFillPage));
                ours.push_back(timeOf(fill));
            }
        }
        // The ratio is a speed: 9 ms bare against 12 ms ours gives 0.75. An aim of 0.7 thus allows
        // the browser about 1.43 times the reference's time.
        std::printf("page fill (200 events, 27 columns; %d rounds in turn, medians): browser %.3f "
                    "ms, bare QTreeWidget %.3f ms, ratio %.2f (aim >= 0.7)\n",
            kRounds, median(ours), median(reference), median(reference) / median(ours));
    }

    // Export of 120,000 events, page by page.
    {
        constexpr int kExportEvents = 120000;
        const QList<QPosEvent> events = page();
        // The handler below holds this and the events by reference, so both are declared before
        // the served object and outlive it.
        int pagesAsked = 0;
        QIfHolder<IfDeviceInfo> device;
        // The recorder "exp.rec" is set up with an object.pos item before the served object and
        // the view, whose names end in the same id.
        fixture->shell().app()->deviceManager()->device("exp.rec", device.slot());
        device->setActive(true);
        device->readXml("<device name=\"Exp\"><config><item object=\"object.pos\"/></config>"
                        "<types><type id=\"video\" liveMask=\"1\" archMask=\"1\"/></types>"
                        "</device>");
        ServedObject pos(
            fixture->shell().app(), QStringLiteral("object.pos..exp.rec"), [&](IfMsgBase *message) {
                auto query = QIfHolder<IfPosEventQuery>::adopt(qIfCast<IfPosEventQuery>(message));
                if (!query) {
                    message->finish(QCmdResult::Failed);
                    return;
                }
                const qint64 startAt = qCmdRequest<QPosEventQuery>(query.get())->startAt;
                QPosEventQueryResponse &answer = *qCmdResponse<QPosEventQuery>(query.get());
                answer.totalCount = kExportEvents;
                // A start of 0 means the beginning; any other is the index of the last event
                // already delivered. So 199 gives first = 200, and the answer holds the ids 201 to
                // 400.
                const int first = startAt > 0 ? int(startAt) + 1 : 0;
                // The upper bound cuts the last page at the total. A query that starts at the last
                // index, 119,999, gets an empty page and still succeeds.
                for (int i = first; i < qMin(first + kPage, kExportEvents); ++i) {
                    // The 200 events are repeated over the whole search with new ids; names, times
                    // and groups recur from page to page.
                    QPosEvent event = events.at(i % kPage);
                    event.id = i + 1;
                    answer.events.append(event);
                }
                ++pagesAsked;
                query->finish(QCmdResult::Succeeded);
            });
        QPosBrowserView view(
            "tolmarc", fixture->services(), "PosBrowserView..exp.rec", nullptr, nullptr, {});
        view.setPosConfig(fullConfig());
        view.changeViewType();
        QTemporaryDir out;
        int written = 0;
        const auto start = Clock::now();
        const bool complete = view.exportToFile(out.filePath("pos.csv"), &written);
        // The clock is read before the file is opened again, so the check does not count as export
        // time.
        const double ms = msSince(start);
        QFile file(out.filePath("pos.csv"));
        const qint64 lines = file.open(QIODevice::ReadOnly) ? file.readAll().count('\n') : 0;
        // One line more than the events, for the header. The count holds because no text here
        // contains a line break. A mismatch is reported on stderr, while the figures are still
        // printed and the exit code stays 0.
        if (!complete || lines != kExportEvents + 1 || pagesAsked != kExportEvents / kPage)
            std::fprintf(
                stderr, "the export is not whole: %lld lines, %d pages\n", lines, pagesAsked);
        std::printf("POS browser export (%d events, %d pages of %d): %.0f ms, %.0f rows a second "
                    "(aim >= 20,000)\n",
            kExportEvents, written, kPage, ms, kExportEvents / (ms / 1000.0));

        // The event lists' export of their rows, in its steps of 5,000.
        QTreeWidget list;
        list.setColumnCount(12);
        // The items are made without a parent and added in one call, which gives them to the tree.
        // All this happens before the clock starts.
        QList<QTreeWidgetItem *> rows;
        for (int i = 0; i < kExportEvents; ++i) {
            auto *item = new QTreeWidgetItem;
            for (int c = 0; c < 12; ++c)
                item->setText(c, QStringLiteral("cell %1.%2").arg(i).arg(c));
            rows.append(item);
        }
        list.addTopLevelItems(rows);
        QFile listFile(out.filePath("list.csv"));
        listFile.open(QIODevice::WriteOnly);
        const auto listStart = Clock::now();
        exportTreeWidgetHeaderToCsv(&list, &listFile);
        // The end of one step is the start of the next, so 24 calls cover the 120,000 rows.
        // Closing the file is inside the timed span, so buffered output is counted.
        for (int first = 0; first < kExportEvents; first += 5000)
            exportTreeWidgetRowsToCsv(&list, &listFile, first, first + 5000);
        listFile.close();
        const double listMs = msSince(listStart);
        std::printf("event list export (%d rows, 12 columns): %.0f ms, %.0f rows a second (aim "
                    ">= 20,000)\n",
            kExportEvents, listMs, kExportEvents / (listMs / 1000.0));
    }

    // Picture update with nothing changed: the client's and the reference's
    // in turn round by round (each first in every other round), medians
    // compared, so that a change of the machine's load falls on both.
    {
        Store store(fixture->shell().app(), listed);
        QPosImagesClient client("tolmarc", fixture->services());
        QIfHolder<IfObjectProxy> proxy
            = fixture->shell().app()->objectManager()->object<IfObjectProxy>(
                "object.pos.images..tolmarc");
        // Returns the finished command, not just its list: the caller reads the response from it,
        // and the holder keeps it alive meanwhile.
        const auto roundTrip = [&] {
            QIfHolder<QPosGetImageList> list
                = qIoCreate<QPosGetImageList>(fixture->shell().app()->ioManager());
            proxy->request(list.get());
            QCmdDialog::runCommand(list.get(), nullptr, nullptr, QString());
            return list;
        };
        const auto reference = [&] {
            const QIfHolder<QPosGetImageList> list = roundTrip();
            int same = 0;
            // A new QFileInfo per picture asks the file system afresh in every round. A missing
            // file has size 0 and so counts as different.
            for (const QPosImageInfo &image : list->responseRecord().images)
                same += QFileInfo(client.imageFilePath(image.name, image.subdir)).size()
                    == image.size;
            if (same != kPictures)
                std::fprintf(stderr, "the cache differs\n");
        };
        constexpr int kRounds = 41;
        std::vector<double> ours, bare, obsolete, download, trip;
        for (int r = 0; r < kRounds; ++r) {
            if (r % 2) {
                ours.push_back(timeOf([&] { client.updateImages(); }));
                bare.push_back(timeOf(reference));
            } else {
                bare.push_back(timeOf(reference));
                ours.push_back(timeOf([&] { client.updateImages(); }));
            }
            // The parts of an update are timed on their own, after the compared pair. They explain
            // the client's time but do not enter the ratio.
            obsolete.push_back(timeOf([&] { client.removeObsoleteImages(listed); }));
            download.push_back(timeOf([&] { client.downloadImages(listed); }));
            trip.push_back(timeOf(roundTrip));
        }
        // QDir::count includes "." and "..", hence the 2: 1,000 pictures give 1,002.
        if (QDir(cache.filePath("products")).count() != uint(kPictures) + 2)
            std::fprintf(stderr, "the client changed the cache\n");
        std::printf("  of which (medians): obsolete files %.3f ms, download pass %.3f ms, round "
                    "trip %.3f ms\n",
            median(obsolete), median(download), median(trip));
        std::printf("picture update (1,000 cached, none changed; %d rounds in turn, medians): "
                    "client %.3f ms, one round trip + size loop %.3f ms, ratio %.2f (aim >= "
                    "0.8)\n",
            kRounds, median(ours), median(bare), median(bare) / median(ours));
    }

    // Archive rows.
    {
        QPosArchiveView view(
            "tolmarc", fixture->services(), "PosArchiveView", nullptr, nullptr, {});
        QList<QPosEvent> events;
        for (int i = 0; i < kArchiveEvents; ++i) {
            QPosEvent e;
            e.id = i + 1;
            // Receipts of six events: Begin, four Sales, End. 500 is not a multiple of six, so the
            // last receipt has just a Begin and a Sale and stays open.
            e.type = i % 6 == 0 ? 0 : i % 6 == 5 ? 6 : 1;
            e.time = 1772445600000 + i * 1000;
            e.name = QStringLiteral("Product %1").arg(i % 20);
            e.textOSD = e.name + QStringLiteral("      1.50");
            e.cashier = 7;
            events.append(e);
        }
        QTableWidget bare(0, 3);
        const QColor base = bare.palette().color(QPalette::Base);
        // A null event makes a gap row: three empty items in the base colour. For an event, the
        // middle column alone has text and carries the event's fields as item data.
        auto bareRow = [&](const QPosEvent *e) {
            const int row = bare.rowCount();
            bare.insertRow(row);
            for (int c = 0; c < 3; ++c) {
                auto *item = new QTableWidgetItem(
                    c == 1 && e ? QLatin1Char(' ') + e->textOSD + QLatin1Char(' ') : QString());
                item->setBackground(c == 1 && e ? QColor(Qt::white) : base);
                if (c == 1 && e) {
                    item->setForeground(Qt::black);
                    item->setData(Qt::UserRole, e->type);
                    item->setData(Qt::UserRole + 1, e->name);
                    item->setData(Qt::UserRole + 2, e->id);
                    item->setData(Qt::UserRole + 3, e->time);
                    item->setData(Qt::UserRole + 4, e->cashier);
                }
                bare.setItem(row, c, item);
            }
            // Trimming after each insert keeps the table at 100 rows at most. One rebuild inserts
            // 666 rows, 500 events and 166 gaps, and so removes 566 again.
            if (bare.rowCount() > 100)
                bare.removeRow(0);
        };
        const auto bareRebuild = [&] {
            bare.clearContents();
            bare.setRowCount(0);
            for (const QPosEvent &e : events) {
                // The first receipt gets no gap above it. Between two receipts there are two empty
                // rows, one after the End and one before the next Begin.
                if (e.type == 0 && bare.rowCount() > 0)
                    bareRow(nullptr);
                bareRow(&e);
                if (e.type == 6)
                    bareRow(nullptr);
            }
            bare.resizeColumnsToContents();
            // Must follow the fitting to contents, which would overwrite the fixed width.
            bare.setColumnWidth(0, 10);
        };
        // In turn, each first in every other round; medians.
        constexpr int kRounds = 41;
        std::vector<double> ours, reference;
        for (int r = 0; r < kRounds; ++r) {
            if (r % 2) {
                ours.push_back(timeOf([&] { view.showEvents(events); }));
                reference.push_back(timeOf(bareRebuild));
            } else {
                reference.push_back(timeOf(bareRebuild));
                ours.push_back(timeOf([&] { view.showEvents(events); }));
            }
        }
        std::printf("archive rows (500 events; %d rounds in turn, medians): view %.3f ms, bare "
                    "QTableWidget %.3f ms, ratio %.2f (aim >= 0.7)\n",
            kRounds, median(ours), median(reference), median(reference) / median(ours));
    }

    // The live receipt's memory over a long stream.
    {
        QPosLiveView view("tolmarc", fixture->services(), "PosLiveView", nullptr, nullptr, {});
        QPosEvent e;
        e.textOSD = QStringLiteral("Product      1.50");
        // These first 1,000 events bring the receipt to its working size before the first reading,
        // so the growth shows what a long stream leaves behind and not the initial filling.
        for (int i = 0; i < 1000; ++i) {
            e.id = i + 1;
            e.type = i % 6 == 0 ? 0 : i % 6 == 5 ? 6 : 1;
            view.addEvent(e);
        }
        // Gives freed heap memory back to the system before each reading. Otherwise the resident
        // size would include memory the allocator merely keeps for reuse.
        malloc_trim(0);
        const qint64 before = residentKb();
        for (int i = 1000; i < 21000; ++i) {
            e.id = i + 1;
            e.type = i % 6 == 0 ? 0 : i % 6 == 5 ? 6 : 1;
            view.addEvent(e);
        }
        malloc_trim(0);
        // The table is found by its object name, which must stay "tableWidget" in the view:
        // findChild returns null for an unknown name.
        std::printf("live receipt (20,000 more events): %d rows, resident growth %lld KiB\n",
            view.findChild<QTableWidget *>(QStringLiteral("tableWidget"))->rowCount(),
            static_cast<long long>(residentKb() - before));
    }
    // The fixture goes first, while the application and the cache directory still exist.
    fixture.reset();
    return 0;
}
