/*
 * Keeps point-of-sale events and a table of cashiers in one SQLite database, and answers searches
 * over them. The constructor opens a connection of its own and creates the tables, and the methods
 * that touch the database do so only once that has fully succeeded. Events go in through add in
 * batches and come back by search conditions, by groups around a moment, or as the text lines
 * shown at a moment. The column order in kColumns, the read order in eventOf and the bind order in
 * add have to agree. linesAt remembers its last result per terminal, and prune drops that memory
 * along with old rows. Qt ties a connection to the thread that created it, so a store belongs to
 * one thread.
 */
#include "recorder/posstore.h"

#include <QAtomicInt>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <algorithm>
#include <set>

namespace {

// Shared by all stores of the process; being atomic, it gives two stores built at the same time on
// different threads different connection names.
QAtomicInt g_connections;

// The select list for whole events. eventOf reads it by position, so a column added, removed or
// moved here must change there in the same place.
const char kColumns[] = "id, posId, transactionId, groupId, time, localTime, type, name, code, "
                        "quantity, unitPrice, totalPrice, discount, toPay, paymentType, payment, "
                        "change, tax, cardNo, cashier, value1, value2, value3, value4, data1, "
                        "data2, data3, data4, textOSD, rawData, cashierName";

// The numeric fields a search condition may compare, and the text fields a
// text condition may look in: only these names reach a statement.
const char *const kNumericColumns[] = {"transactionId", "quantity", "unitPrice", "totalPrice",
    "tax", "discount", "toPay", "payment", "change", "value1", "value2", "value3", "value4"};
const char *const kTextColumns[]
    = {"code", "cardNo", "paymentType", "rawData", "name", "data1", "data2", "data3", "data4"};

// The match is exact and case-sensitive. SQL cannot bind a column name as a value, so conditions
// pastes it into the text, and this check has to come before that.
template <size_t N> bool allowed(const char *const (&names)[N], const QString &name)
{
    for (const char *n : names)
        if (name == QLatin1String(n))
            return true;
    return false;
}

// Expects a row selected with kColumns. The running index i takes the columns strictly in order,
// and the two loops use up one column per array element, so value and data must hold four entries
// each or every later field shifts.
QPosEvent eventOf(const QSqlQuery &q)
{
    QPosEvent e;
    int i = 0;
    e.id = q.value(i++).toLongLong();
    e.posId = q.value(i++).toInt();
    e.transactionId = q.value(i++).toLongLong();
    e.groupId = q.value(i++).toLongLong();
    e.time = q.value(i++).toLongLong();
    e.localTime = q.value(i++).toLongLong();
    e.type = q.value(i++).toInt();
    e.name = q.value(i++).toString();
    e.code = q.value(i++).toString();
    e.quantity = q.value(i++).toLongLong();
    e.unitPrice = q.value(i++).toLongLong();
    e.totalPrice = q.value(i++).toLongLong();
    e.discount = q.value(i++).toLongLong();
    e.toPay = q.value(i++).toLongLong();
    e.paymentType = q.value(i++).toString();
    e.payment = q.value(i++).toLongLong();
    e.change = q.value(i++).toLongLong();
    e.tax = q.value(i++).toLongLong();
    e.cardNo = q.value(i++).toString();
    e.cashier = q.value(i++).toLongLong();
    for (auto &v : e.value)
        v = q.value(i++).toLongLong();
    for (auto &d : e.data)
        d = q.value(i++).toString();
    e.textOSD = q.value(i++).toString();
    e.rawData = q.value(i++).toString();
    e.cashierName = q.value(i++).toString();
    return e;
}

// A WHERE text with "?" markers and the values for them. The values stand in the order of the
// markers, one for each, because they are bound by position.
struct Where
{
    QString text;
    QVariantList values;
};

// The conditions of a search, "1" when there are none.
Where conditions(const QPosEventQueryRequest &r)
{
    QStringList parts;
    QVariantList values;
    // Turns a list into "column IN (?, ?, ...)". An empty list adds no condition, since it means
    // no restriction and not an empty result. At most the first 500 entries take part, which
    // bounds the number of markers.
    auto inList = [&](const char *column, const auto &list) {
        if (list.isEmpty())
            return;
        QStringList marks;
        for (int i = 0; i < std::min<int>(list.size(), 500); ++i) {
            marks << QStringLiteral("?");
            values << QVariant::fromValue(qint64(list[i]));
        }
        parts << QStringLiteral("%1 IN (%2)").arg(QLatin1String(column), marks.join(','));
    };
    // For the two times, zero or less means no limit, and both ends are inclusive.
    if (r.time1 > 0) {
        parts << QStringLiteral("time >= ?");
        values << r.time1;
    }
    if (r.time2 > 0) {
        parts << QStringLiteral("time <= ?");
        values << r.time2;
    }
    inList("type", r.eventTypes);
    inList("posId", r.posId);
    inList("cashier", r.cashiers);
    // Zero is a real number for groups and transactions, so only a negative value leaves the
    // condition out; the price limits below work the same way.
    if (r.groupId >= 0) {
        parts << QStringLiteral("groupId = ?");
        values << r.groupId;
    }
    if (r.transactionId >= 0) {
        parts << QStringLiteral("transactionId = ?");
        values << r.transactionId;
    }
    // LIKE makes "%" and "_" in the request wildcards. Without them the whole name has to match,
    // with ASCII letters compared regardless of case.
    if (!r.name.isEmpty()) {
        parts << QStringLiteral("name LIKE ?");
        values << r.name.left(256);
    }
    if (r.minPrice >= 0) {
        parts << QStringLiteral("totalPrice >= ?");
        values << r.minPrice;
    }
    if (r.maxPrice >= 0) {
        parts << QStringLiteral("totalPrice <= ?");
        values << r.maxPrice;
    }
    // A filter counts when it has a name, a value other than -1, a listed column and one of the
    // three operators; otherwise it is passed over without an error. Column and operator become
    // part of the statement text, while the value is bound.
    for (const QPosColumnFilter *f : {&r.column1, &r.column2}) {
        if (f->name.isEmpty() || f->value == -1 || !allowed(kNumericColumns, f->name))
            continue;
        if (f->op != QLatin1String("<") && f->op != QLatin1String(">")
            && f->op != QLatin1String("="))
            continue;
        parts << QStringLiteral("%1 %2 ?").arg(f->name, f->op);
        values << f->value;
    }
    // A plain substring search, so "%" and "_" have no special meaning here. SQLite's own lower
    // folds ASCII letters only.
    if (!r.column3.isEmpty() && allowed(kTextColumns, r.column3Name)) {
        parts << QStringLiteral("instr(lower(%1), lower(?)) > 0").arg(r.column3Name);
        values << r.column3.left(256);
    }
    return Where {
        parts.isEmpty() ? QStringLiteral("1") : parts.join(QLatin1String(" AND ")), values};
}

// Binds by position, so q must have been prepared with exactly as many markers as there are
// values, in the same order.
bool run(QSqlQuery &q, const QVariantList &values)
{
    for (const QVariant &v : values)
        q.addBindValue(v);
    return q.exec();
}

} // namespace

// The limit on stored events is held between 1 and kMaxEvents whatever the caller passes. A
// failure on the way is logged and returns before m_open is set, and the other methods then give
// empty or neutral answers instead of touching the database.
QPosStore::QPosStore(const QString &file, LogCallback log, qint64 maxEvents)
    : m_connection(QStringLiteral("posstore%1").arg(g_connections.fetchAndAddRelaxed(1)))
    , m_log(std::move(log))
    , m_maxEvents(std::clamp(maxEvents, qint64(1), kMaxEvents))
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
    db.setDatabaseName(file);
    if (!db.open()) {
        if (m_log)
            m_log(QStringLiteral("Can't open the receipt store %1: %2")
                      .arg(file, db.lastError().text()));
        return;
    }
    QSqlQuery q(db);
    // With write-ahead logging and synchronous NORMAL a commit need not wait for the disk; a power
    // cut may lose the latest commits but leaves the database consistent. AUTOINCREMENT keeps the
    // ids of deleted events from being given out again. The indexes follow the orders the queries
    // below sort by.
    const QStringList statements {QStringLiteral("PRAGMA journal_mode=WAL"),
        QStringLiteral("PRAGMA synchronous=NORMAL"),
        QStringLiteral(
            "CREATE TABLE IF NOT EXISTS events (id INTEGER PRIMARY KEY AUTOINCREMENT, "
            "posId INTEGER, transactionId INTEGER, groupId INTEGER, time INTEGER, "
            "localTime INTEGER, type INTEGER, name TEXT, code TEXT, quantity INTEGER, "
            "unitPrice INTEGER, totalPrice INTEGER, discount INTEGER, toPay INTEGER, "
            "paymentType TEXT, payment INTEGER, change INTEGER, tax INTEGER, cardNo TEXT, "
            "cashier INTEGER, value1 INTEGER, value2 INTEGER, value3 INTEGER, value4 INTEGER, "
            "data1 TEXT, data2 TEXT, data3 TEXT, data4 TEXT, textOSD TEXT, rawData TEXT, "
            "cashierName TEXT)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS events_time ON events (time, id)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS events_pos ON events (posId, time, id)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS events_group ON events (groupId, time)"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS cashiers (id INTEGER PRIMARY KEY, "
                       "name TEXT, posId INTEGER, lastLogin INTEGER)")};
    for (const QString &s : statements) {
        if (!q.exec(s)) {
            if (m_log)
                m_log(QStringLiteral("Receipt store %1: %2").arg(file, q.lastError().text()));
            return;
        }
    }
    // Continues the group numbers of an earlier run: with 41 as the highest stored group the next
    // is 42. On an empty table MAX is NULL, which reads as 0 and gives 1.
    if (q.exec(QStringLiteral("SELECT MAX(groupId) FROM events")) && q.next())
        m_nextGroup = std::max<qint64>(1, q.value(0).toLongLong() + 1);
    m_open = true;
}

QPosStore::~QPosStore()
{
    // Passing false keeps this lookup from opening the database. The temporary handle is gone at
    // the end of the statement, as it must be before removeDatabase, which complains about a
    // connection still in use.
    QSqlDatabase::database(m_connection, false).close();
    QSqlDatabase::removeDatabase(m_connection);
}

// The number is counted in memory only. One that no stored event carries is unknown to the next
// run and may be given out again.
qint64 QPosStore::newGroupId()
{
    return m_nextGroup++;
}

// Stores the batch in one transaction, so either all events go in or none, and writes each new row
// id back into its event. Those ids count only when true is returned. An empty batch just reports
// whether the store is open.
bool QPosStore::add(std::vector<QPosEvent> *events)
{
    if (!m_open || events->empty())
        return m_open;
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    db.transaction();
    QSqlQuery q(db);
    q.prepare(QStringLiteral("INSERT INTO events (posId, transactionId, groupId, time, "
                             "localTime, type, name, code, quantity, unitPrice, totalPrice, "
                             "discount, toPay, paymentType, payment, change, tax, cardNo, cashier, "
                             "value1, value2, value3, value4, data1, data2, data3, data4, "
                             "textOSD, rawData, cashierName) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
                             "?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    bool ok = true;
    for (QPosEvent &e : *events) {
        const QVariantList values {e.posId, e.transactionId, e.groupId, e.time, e.localTime, e.type,
            e.name, e.code, e.quantity, e.unitPrice, e.totalPrice, e.discount, e.toPay,
            e.paymentType, e.payment, e.change, e.tax, e.cardNo, e.cashier, e.value[0], e.value[1],
            e.value[2], e.value[3], e.data[0], e.data[1], e.data[2], e.data[3], e.textOSD,
            e.rawData, e.cashierName};
        // The statement is prepared once and bound anew for each event. The values follow the
        // INSERT's column list, which is kColumns without the leading id.
        for (int i = 0; i < values.size(); ++i)
            q.bindValue(i, values[i]);
        if (!q.exec()) {
            ok = false;
            break;
        }
        e.id = q.lastInsertId().toLongLong();
    }
    if (!ok) {
        // The error text is taken before the rollback, while q still holds the failure.
        if (m_log)
            m_log(
                QStringLiteral("Receipt store: can't store events: %1").arg(q.lastError().text()));
        db.rollback();
        return false;
    }
    db.commit();
    return true;
}

// Runs two statements over the same conditions: one counts all matches for totalCount, the other
// fetches a single page. On failure the response carries the error text.
QPosEventQueryResponse QPosStore::query(const QPosEventQueryRequest &r)
{
    QPosEventQueryResponse res;
    if (!m_open) {
        res.error = QStringLiteral("The receipt store is not open.");
        return res;
    }
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    Where where = conditions(r);
    // The condition text now occurs twice, so its values have to be bound twice: "time >= ?" with
    // 5 becomes two markers and the values 5, 5. The parentheses keep the AND chain together
    // beside the OR.
    if (r.transactionList) {
        // Every event of the groups that hold a match.
        const QVariantList inner = where.values;
        where.text = QStringLiteral("(%1) OR (groupId >= 0 AND groupId IN (SELECT groupId FROM "
                                    "events WHERE %1))")
                         .arg(where.text);
        where.values += inner;
    }
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT COUNT(*) FROM events WHERE ") + where.text);
    if (!run(q, where.values) || !q.next()) {
        res.error = q.lastError().text();
        return res;
    }
    res.totalCount = int(std::min<qint64>(q.value(0).toLongLong(), 0x7fffffff));
    // startAt is the index of the last event of the page before; 0 and
    // less begin at the first.
    const qint64 offset = r.startAt > 0 ? std::min<qint64>(r.startAt, 0x7ffffffe) + 1 : 0;
    // Zero or less asks for the largest page. With startAt 99 the offset is 100, so the page
    // begins at the 101st match.
    const int limit = r.maxEventCount <= 0 ? kMaxPage : std::min(r.maxEventCount, kMaxPage);
    // Past the last match there is nothing to fetch; the caller still gets the total with an empty
    // page.
    if (offset >= res.totalCount)
        return res;
    // The id breaks ties between events of the same time, so the order is fixed and pages neither
    // repeat nor miss rows while the table stays unchanged. Limit and offset are the last markers
    // and so are appended last.
    q.prepare(QStringLiteral("SELECT %1 FROM events WHERE %2 ORDER BY time, id LIMIT ? OFFSET ?")
                  .arg(QLatin1String(kColumns), where.text));
    QVariantList values = where.values;
    values << limit << offset;
    if (!run(q, values)) {
        res.error = q.lastError().text();
        return res;
    }
    while (q.next())
        res.events.append(eventOf(q));
    return res;
}

// Returns the events of the group running at the given time, of up to groupRange1 groups before it
// and up to groupRange2 after it. The group numbers are collected first, walking outwards from the
// time, and then one statement reads their events.
QList<QPosEvent> QPosStore::nextEvents(const QPosGetNextEventsReq &r)
{
    QList<QPosEvent> out;
    if (!m_open)
        return out;
    const int before = qBound(0, r.groupRange1, 100);
    const int after = qBound(0, r.groupRange2, 100);
    const int count = qBound(0, r.eventCount, kMaxPage);
    if (count == 0)
        return out;
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    QList<qint64> groups; // in time order
    QSqlQuery q(db);
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT groupId FROM events WHERE posId = ? AND time <= ? "
                             "ORDER BY time DESC, id DESC"));
    q.addBindValue(r.posId);
    q.addBindValue(r.time);
    if (q.exec()) {
        // The running group and those before it, stepping back only as far
        // as needed.
        while (groups.size() < before + 1 && q.next()) {
            const qint64 g = q.value(0).toLongLong();
            if (!groups.contains(g))
                groups.prepend(g);
        }
    }
    q.finish();
    // Without an event at or before the time there is no running group, so one more is taken from
    // the later ones in its place.
    const int wantedAfter = groups.isEmpty() ? after + 1 : after;
    q.prepare(QStringLiteral("SELECT groupId FROM events WHERE posId = ? AND time > ? "
                             "ORDER BY time, id"));
    q.addBindValue(r.posId);
    q.addBindValue(r.time);
    int added = 0;
    if (q.exec()) {
        while (added < wantedAfter && q.next()) {
            const qint64 g = q.value(0).toLongLong();
            // Later events of the running group are met here again and do not count as a new
            // group.
            if (!groups.contains(g)) {
                groups.append(g);
                ++added;
            }
        }
    }
    q.finish();
    if (groups.isEmpty())
        return out;
    QStringList marks;
    QVariantList values {r.posId};
    for (qint64 g : groups) {
        marks << QStringLiteral("?");
        values << g;
    }
    // The clamped ranges allow at most 201 groups, so the markers stay few. The limit applies to
    // events, not groups, and cuts off the latest ones.
    values << count;
    q.prepare(QStringLiteral("SELECT %1 FROM events WHERE posId = ? AND groupId IN (%2) "
                             "ORDER BY time, id LIMIT ?")
                  .arg(QLatin1String(kColumns), marks.join(',')));
    if (run(q, values))
        while (q.next())
            out.append(eventOf(q));
    return out;
}

QList<QPosCashier> QPosStore::cashiers()
{
    QList<QPosCashier> out;
    if (!m_open)
        return out;
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    if (q.exec(QStringLiteral("SELECT id, name, posId, lastLogin FROM cashiers ORDER BY id "
                              "LIMIT 10000")))
        while (q.next())
            out.append({q.value(0).toLongLong(), q.value(1).toString(), q.value(2).toInt(),
                q.value(3).toLongLong()});
    return out;
}

// Finds or makes the number of a cashier and records the login. A negative id means that only a
// name is known; without a name either, the answer is -1 and nothing is stored. An id of zero or
// more is kept as it is.
qint64 QPosStore::cashierOf(const QString &name, qint64 id, int posId, qint64 timeMs)
{
    if (!m_open)
        return id;
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    if (id < 0) {
        if (name.isEmpty())
            return -1;
        q.prepare(QStringLiteral("SELECT id FROM cashiers WHERE name = ?"));
        q.addBindValue(name);
        if (q.exec() && q.next()) {
            id = q.value(0).toLongLong();
        } else {
            // Names get numbers of their own, above any a terminal prints.
            q.exec(QStringLiteral("SELECT MAX(id) FROM cashiers"));
            // With 57 as the highest number the first named cashier gets 1000000; with 1000004 it
            // gets 1000005.
            id = std::max<qint64>(1000000, (q.next() ? q.value(0).toLongLong() : 0) + 1);
        }
    }
    q.prepare(QStringLiteral("SELECT name FROM cashiers WHERE id = ?"));
    q.addBindValue(id);
    const bool known = q.exec() && q.next();
    // Read before q is prepared again, because that discards the row.
    const QString stored = known ? q.value(0).toString() : QString();
    if (!known) {
        // A bound on the cashiers a terminal can make up.
        q.exec(QStringLiteral("SELECT COUNT(*) FROM cashiers"));
        if (q.next() && q.value(0).toLongLong() >= 10000)
            return id;
        q.prepare(QStringLiteral("INSERT INTO cashiers (id, name, posId, lastLogin) VALUES (?, ?, "
                                 "?, ?)"));
        q.addBindValue(id);
        q.addBindValue(name.left(256));
        q.addBindValue(posId);
        q.addBindValue(timeMs);
        q.exec();
    } else {
        q.prepare(QStringLiteral("UPDATE cashiers SET name = ?, posId = ?, lastLogin = ? WHERE "
                                 "id = ?"));
        // A login that carries just the number must not wipe out a name learnt earlier.
        q.addBindValue(name.isEmpty() ? stored : name.left(256));
        q.addBindValue(posId);
        q.addBindValue(timeMs);
        q.addBindValue(id);
        q.exec();
    }
    return id;
}

// Deletes events older than timeMs, of one terminal or, with a negative posId, of all. The cap on
// the number of events is then applied across all terminals: with 1050 stored and 1000 allowed,
// the 50 oldest go.
void QPosStore::prune(qint64 timeMs, int posId)
{
    if (!m_open)
        return;
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    if (posId >= 0) {
        q.prepare(QStringLiteral("DELETE FROM events WHERE posId = ? AND time < ?"));
        q.addBindValue(posId);
    } else {
        q.prepare(QStringLiteral("DELETE FROM events WHERE time < ?"));
    }
    q.addBindValue(timeMs);
    q.exec();
    const qint64 n = count();
    if (n > m_maxEvents) {
        q.prepare(QStringLiteral(
            "DELETE FROM events WHERE id IN (SELECT id FROM events ORDER BY time, id LIMIT ?)"));
        q.addBindValue(n - m_maxEvents);
        q.exec();
    }
    // The remembered lines may come from rows just deleted.
    m_lines.clear();
}

// Gives 0 both for an empty table and when the store is not open or the query fails.
qint64 QPosStore::count()
{
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    return m_open && q.exec(QStringLiteral("SELECT COUNT(*) FROM events")) && q.next()
        ? q.value(0).toLongLong()
        : 0;
}

// The texts of the group that was running at timeMs, up to that moment, oldest first. The newest
// event decides: when it is more than maxAgeMs old, there are no lines. An event at 10000 asked
// for at 14000 with a limit of 3000 gives none, while an age of exactly 3000 still counts.
QStringList QPosStore::linesAt(int posId, qint64 timeMs, qint64 maxAgeMs, int maxLines)
{
    if (!m_open)
        return QStringList();
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT id, groupId, time FROM events WHERE posId = ? AND time <= ? "
                             "ORDER BY time DESC, id DESC LIMIT 1"));
    q.addBindValue(posId);
    q.addBindValue(timeMs);
    if (!q.exec() || !q.next())
        return QStringList();
    const qint64 id = q.value(0).toLongLong();
    const qint64 group = q.value(1).toLongLong();
    if (timeMs - q.value(2).toLongLong() > maxAgeMs)
        return QStringList();
    // Repeated calls with no newer event cost just the one-row query above. The age check stays
    // ahead of this, so remembered lines expire too.
    Lines &cached = m_lines[posId];
    if (cached.lastId == id)
        return cached.lines;
    // Sorting newest first makes the limit keep the latest lines, and prepending turns them round:
    // of a, b, c, d with three allowed, d, c, b are read and b, c, d returned.
    q.prepare(QStringLiteral("SELECT textOSD FROM events WHERE groupId = ? AND posId = ? AND "
                             "time <= ? ORDER BY time DESC, id DESC LIMIT ?"));
    q.addBindValue(group);
    q.addBindValue(posId);
    q.addBindValue(timeMs);
    q.addBindValue(maxLines);
    QStringList lines;
    if (q.exec())
        while (q.next())
            lines.prepend(q.value(0).toString());
    cached.lastId = id;
    cached.lines = lines;
    return lines;
}
