// The recorder stand-in's POS terminals, each beside a bare reference doing
// the same work in the same run:
//
// Search: 100,000 receipts (five events each) in the receipt store; the
// console's first page of a search by time, amount and cashier (200 events
// and the total count), against the same two statements written as plain
// SQL on the same file. Printed: ms of each, the ratio (ours / plain, aim
// <= 1.5) and ours against the aim of 200 ms.
//
// Parsing: a receipt printer's output fed to a terminal's stream in pieces
// of 64 bytes, as a serial port reads them, against a plain loop that cuts
// the same bytes at "\n" and matches the same patterns line by line.
// Printed: the share of a core each needs at 115,200 baud (11,520 bytes a
// second; aim < 2 %) and the ratio (ours / plain, aim <= 1.5).

#include "recorder/posprotocol.h"
#include "recorder/posstore.h"
#include "recorder/posterminals.h"

#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QVariant>

#include <chrono>
#include <cstdio>

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

const char kReceipt[] = "RECEIPT #%1 CAFE\n"
                        "CASHIER %2 Cashier %2\n"
                        "ITEM 2 x Coffee @ 3.20 = 6.40\n"
                        "ITEM 1 x Croissant @ 2.10 = 2.10\n"
                        "TOTAL %3\n"
                        "PAID CARD %3 CHANGE 0.00\n"
                        "END\n";

void searchBench()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("pos.sqlite"));
    constexpr int kReceipts = 100000;
    constexpr qint64 kStart = 1766000000000LL;
    {
        QPosStore store(file, nullptr);
        std::vector<QPosEvent> batch;
        for (int r = 0; r < kReceipts; ++r) {
            const qint64 group = store.newGroupId();
            for (int e = 0; e < 5; ++e) {
                QPosEvent ev;
                ev.posId = r % 4;
                ev.groupId = group;
                ev.transactionId = r;
                ev.time = kStart + qint64(r) * 20000 + e * 1000;
                ev.type = e == 4 ? 4 : 1;
                ev.name = e == 4 ? QStringLiteral("TOTAL") : QStringLiteral("Item %1").arg(e);
                ev.totalPrice = e == 4 ? 1000 * (r % 50) : 500 * e;
                ev.cashier = r % 20;
                ev.cashierName = QStringLiteral("Cashier %1").arg(r % 20);
                ev.textOSD = ev.name;
                ev.rawData = ev.name;
                batch.push_back(ev);
            }
            if (batch.size() >= 5000) {
                store.add(&batch);
                batch.clear();
            }
        }
        store.add(&batch);
    }
    // A day in the middle, totals of 30 and more, three cashiers.
    QPosEventQueryRequest q;
    q.startAt = -1;
    q.maxEventCount = 200;
    q.time1 = kStart + qint64(kReceipts / 2) * 20000;
    q.time2 = q.time1 + 86400000;
    q.minPrice = 30000;
    q.cashiers = {3, 7, 11};
    double ours = 1e9, plain = 1e9;
    int oursCount = 0, plainCount = 0;
    QPosStore store(file, nullptr);
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("plain"));
    db.setDatabaseName(file);
    db.open();
    for (int round = 0; round < 7; ++round) {
        auto start = Clock::now();
        const QPosEventQueryResponse res = store.query(q);
        ours = std::min(ours, msSince(start));
        oursCount = res.events.size();

        start = Clock::now();
        QSqlQuery count(db);
        count.prepare(
            QStringLiteral("SELECT COUNT(*) FROM events WHERE time >= ? AND time <= ? AND "
                           "cashier IN (?, ?, ?) AND totalPrice >= ?"));
        const QVariantList values {q.time1, q.time2, 3, 7, 11, q.minPrice};
        for (const QVariant &v : values)
            count.addBindValue(v);
        count.exec();
        count.next();
        QSqlQuery page(db);
        page.prepare(QStringLiteral("SELECT * FROM events WHERE time >= ? AND time <= ? AND "
                                    "cashier IN (?, ?, ?) AND totalPrice >= ? ORDER BY time, id "
                                    "LIMIT 200"));
        for (const QVariant &v : values)
            page.addBindValue(v);
        page.exec();
        int n = 0;
        while (page.next()) {
            for (int c = 0; c < 31; ++c)
                page.value(c);
            ++n;
        }
        plain = std::min(plain, msSince(start));
        plainCount = n;
    }
    printf("search, first page of %d events (plain SQL: %d) over %d receipts: ours %.2f ms, "
           "plain %.2f ms, ratio %.2f (aim <= 1.5), ours against 200 ms: %s\n",
        oursCount, plainCount, kReceipts, ours, plain, ours / std::max(plain, 1e-3),
        ours <= 200 ? "within" : "OVER");
}

void parseBench()
{
    QByteArray data;
    for (int r = 0; data.size() < 4 * 1048576; ++r)
        data += QString::fromLatin1(kReceipt)
                    .arg(r)
                    .arg(r % 20)
                    .arg(QStringLiteral("%1.50").arg(r % 90))
                    .toLatin1();
    const auto protocol = QPosProtocol::compile(QPosTerminals::defaultProtocol(), nullptr);
    const double seconds = data.size() / 11520.0; // of the stream at 115,200 baud
    double ours = 1e9, plain = 1e9;
    size_t oursEvents = 0, plainEvents = 0;
    // The bare loop's patterns: the event patterns and the fields of the
    // default protocol.
    struct Type
    {
        QRegularExpression event;
        std::vector<QRegularExpression> fields;
    };
    auto re = [](const char *p) {
        QRegularExpression e(QString::fromLatin1(p));
        e.optimize();
        return e;
    };
    std::vector<Type> types {{re("^RECEIPT\\b"), {re("RECEIPT\\s+#?(\\d+)")}},
        {re("^CASHIER\\b"), {re("^CASHIER\\s+(\\d+)\\s*(.*)$")}},
        {re("^ITEM\\b"),
            {re("^ITEM\\s+([\\d.]+)\\s*x"), re("x\\s+(.+?)\\s+@"), re("@\\s*([\\d.]+)"),
                re("=\\s*([\\d.]+)")}},
        {re("^DISCOUNT\\b"), {re("DISCOUNT\\s+([\\d.]+)")}},
        {re("^TOTAL\\b"), {re("TOTAL\\s+([\\d.]+)"), re("TOTAL\\s+([\\d.]+)")}},
        {re("^PAID\\b"),
            {re("^PAID\\s+(\\w+)"), re("^PAID\\s+\\w+\\s+([\\d.]+)"), re("CHANGE\\s+([\\d.]+)")}},
        {re("^END\\b"), {}}};
    for (int round = 0; round < 5; ++round) {
        auto start = Clock::now();
        QPosProtocol::Stream stream(protocol);
        std::vector<QPosEvent> events;
        for (int offset = 0; offset < data.size(); offset += 64) {
            stream.feed(data.mid(offset, 64), &events);
            oursEvents += events.size();
            events.clear();
        }
        ours = std::min(ours, msSince(start));

        start = Clock::now();
        QByteArray pending;
        size_t n = 0;
        for (int offset = 0; offset < data.size(); offset += 64) {
            pending += data.mid(offset, 64);
            int at = 0, nl = 0;
            while ((nl = pending.indexOf('\n', at)) >= 0) {
                const QString line = QString::fromUtf8(pending.constData() + at, nl - at);
                at = nl + 1;
                for (const Type &t : types) {
                    if (!t.event.match(line).hasMatch())
                        continue;
                    for (const QRegularExpression &f : t.fields) {
                        const auto m = f.match(line);
                        if (m.hasMatch())
                            m.captured(1).toDouble();
                    }
                    ++n;
                    break;
                }
            }
            pending.remove(0, at);
        }
        plain = std::min(plain, msSince(start));
        plainEvents = n;
    }
    oursEvents /= 5;
    const double oursShare = ours / 1000.0 / seconds * 100.0;
    const double plainShare = plain / 1000.0 / seconds * 100.0;
    printf(
        "parsing %.1f MiB (%zu events; plain %zu) in 64-byte pieces: ours %.1f ms, plain %.1f "
        "ms, ratio %.2f (aim <= 1.5); at 115,200 baud ours needs %.3f %% of a core (aim < 2 %%), "
        "plain %.3f %%\n",
        data.size() / 1048576.0, oursEvents, plainEvents, ours, plain, ours / std::max(plain, 1e-3),
        oursShare, plainShare);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    searchBench();
    parseBench();
    return 0;
}
