#include "server/database/databasetablecopy.h"

#include <QSqlError>
#include <QSqlQuery>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// What a second connection to the same database needs; read on the
// connection's thread, used on the helper's.
struct ConnectionParams
{
    QString driver;
    QString database;
    QString user;
    QString password;
    QString host;
    int port = -1;
    QString options;
};

ConnectionParams paramsOf(const QSqlDatabase &db)
{
    return {db.driverName(), db.databaseName(), db.userName(), db.password(), db.hostName(),
        db.port(), db.connectOptions()};
}

QSqlDatabase addConnection(const ConnectionParams &c, const QString &name)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(c.driver, name);
    db.setDatabaseName(c.database);
    db.setUserName(c.user);
    db.setPassword(c.password);
    db.setHostName(c.host);
    db.setPort(c.port);
    db.setConnectOptions(c.options);
    return db;
}

// The ODBC driver of PostgreSQL sets the process's locale while it opens or
// closes a connection: the helpers' connections open and close one at a
// time, and none of them works before all of them are open.
std::mutex &connectMutex()
{
    static std::mutex mutex;
    return mutex;
}

bool openSerialised(QSqlDatabase &db)
{
    std::lock_guard<std::mutex> lock(connectMutex());
    return db.open();
}

void closeSerialised(QSqlDatabase &db)
{
    std::lock_guard<std::mutex> lock(connectMutex());
    db.close();
}

QString helperConnectionName()
{
    static std::atomic<int> s_serial {0};
    return QStringLiteral("tableCopyHelper%1").arg(++s_serial);
}

} // namespace

// Reads the windows of the copy on connections and threads of their own and
// hands each window's text to the copying thread. With n connections the
// i-th reads every n-th window, from the i-th on, at most kAhead of its
// windows ahead of the copying thread. A window that cannot be read ends
// the reading; the copying thread then reads from that window on itself,
// where the error is logged as any other.
class QDatabaseTableCopy::WindowReader
{
public:
    WindowReader(ConnectionParams connection, QString statement, QVariantList whereValues,
        qint64 first, qint64 last, qint64 step, int connections)
        : m_connection(std::move(connection))
        , m_statement(std::move(statement))
        , m_whereValues(std::move(whereValues))
        , m_first(first)
        , m_last(last)
        , m_step(step)
        , m_held(size_t(qMax(1, connections)), 0)
        , m_ended(size_t(qMax(1, connections)), false)
    {
        for (size_t i = 0; i < m_held.size(); ++i)
            m_threads.emplace_back([this, i] { read(i); });
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [&] { return m_opened == m_held.size(); });
    }
    ~WindowReader()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_changed.notify_all();
        for (std::thread &thread : m_threads)
            thread.join();
    }
    WindowReader(const WindowReader &) = delete;
    WindowReader &operator=(const WindowReader &) = delete;

    // The text of the window that starts at lo, which must be the next one
    // in order; false when its reader ended before it.
    bool take(qint64 lo, QString *rows)
    {
        const size_t stripe = this->stripe(lo);
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [&] { return m_windows.count(lo) || m_ended[stripe]; });
        const auto window = m_windows.find(lo);
        if (window == m_windows.end())
            return false;
        *rows = std::move(window->second);
        m_windows.erase(window);
        --m_held[stripe];
        lock.unlock();
        m_changed.notify_all();
        return true;
    }

private:
    static constexpr int kAhead = 2;

    size_t stripe(qint64 lo) const { return size_t((lo - m_first) / m_step) % m_held.size(); }

    void read(size_t stripe)
    {
        const QString name = helperConnectionName();
        {
            QSqlDatabase db = addConnection(m_connection, name);
            const bool open = openSerialised(db);
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                ++m_opened;
                m_changed.notify_all();
                m_changed.wait(lock, [&] { return m_stop || m_opened == m_held.size(); });
            }
            if (open) {
                QSqlQuery query(db);
                query.setForwardOnly(true);
                if (query.prepare(m_statement))
                    readWindows(query, stripe);
            }
            // The connection closes when the copy ends, not while others
            // still work.
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_ended[stripe] = true;
                m_changed.notify_all();
                m_changed.wait(lock, [&] { return m_stop; });
            }
            closeSerialised(db);
        }
        QSqlDatabase::removeDatabase(name);
    }

    void readWindows(QSqlQuery &query, size_t stripe)
    {
        const qint64 stride = m_step * qint64(m_held.size());
        for (qint64 lo = m_first + m_step * qint64(stripe); lo <= m_last; lo += stride) {
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_changed.wait(lock, [&] { return m_stop || m_held[stripe] < kAhead; });
                if (m_stop)
                    return;
            }
            query.bindValue(0, lo);
            query.bindValue(1, lo + m_step);
            for (int i = 0; i < m_whereValues.size(); ++i)
                query.bindValue(2 + i, m_whereValues[i]);
            if (!query.exec() || !query.next())
                return;
            QString rows = query.value(0).toString();
            query.finish();
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_windows.emplace(lo, std::move(rows));
                ++m_held[stripe];
            }
            m_changed.notify_all();
        }
    }

    const ConnectionParams m_connection;
    const QString m_statement;
    const QVariantList m_whereValues;
    const qint64 m_first;
    const qint64 m_last;
    const qint64 m_step;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::map<qint64, QString> m_windows; // under m_mutex
    std::vector<int> m_held; // per stripe, under m_mutex
    std::vector<bool> m_ended; // per stripe, under m_mutex
    size_t m_opened = 0; // connections tried, under m_mutex
    bool m_stop = false; // under m_mutex
    std::vector<std::thread> m_threads;
};

QDatabaseTableCopy::QDatabaseTableCopy(
    QSqlDatabase source, QSqlDatabase target, const QDatabaseDialect &dialect, Spec spec)
    : m_source(source)
    , m_target(target)
    , m_dialect(dialect)
    , m_spec(std::move(spec))
{ }

QDatabaseTableCopy::~QDatabaseTableCopy() = default;

namespace {
const QString kAttached = QStringLiteral("backupTarget");
} // namespace

// Writes windows into the target on a connection and a thread of its own,
// one step at a time as the copying thread asks: a window's insert in a new
// transaction, then its commit or its rollback. Between steps the helper is
// parked, and the copying thread may read its statement (for the log).
class QDatabaseTableCopy::WindowWriter
{
public:
    WindowWriter(ConnectionParams connection, QString statement)
        : m_connection(std::move(connection))
        , m_statement(std::move(statement))
    {
        m_thread = std::thread([this] { serve(); });
    }
    ~WindowWriter()
    {
        ask(Step::Quit, {});
        m_thread.join();
    }
    WindowWriter(const WindowWriter &) = delete;
    WindowWriter &operator=(const WindowWriter &) = delete;

    // Each returns at once; wait() gives the outcome.
    void insert(QString rows) { ask(Step::Insert, std::move(rows)); }
    void commit() { ask(Step::Commit, {}); }
    void rollback() { ask(Step::Rollback, {}); }
    // Waits for the step asked last (the opening, first); true when it
    // succeeded. added: the rows of the insert.
    bool wait(int *added = nullptr)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [&] { return m_step == Step::None; });
        if (added)
            *added = m_added;
        return m_ok;
    }
    // The statement of the last step and the driver's text of its failure,
    // while parked.
    const QSqlQuery &query() const { return *m_query; }
    QString error() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_error;
    }

private:
    enum class Step { None, Open, Insert, Commit, Rollback, Quit };

    void ask(Step step, QString rows)
    {
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_changed.wait(lock, [&] { return m_step == Step::None; });
            m_step = step;
            m_rows = std::move(rows);
        }
        m_changed.notify_all();
    }

    void serve()
    {
        const QString name = helperConnectionName();
        {
            QSqlDatabase db = addConnection(m_connection, name);
            QSqlQuery query(db);
            m_query = &query;
            bool ok = openSerialised(db);
            if (ok) {
                query = QSqlQuery(db);
                ok = query.prepare(m_statement);
            }
            bool open = ok;
            Step step = Step::Open;
            QString rows;
            int added = 0;
            QString error = db.lastError().text();
            for (;;) {
                {
                    std::unique_lock<std::mutex> lock(m_mutex);
                    m_ok = ok;
                    m_added = added;
                    m_error = ok ? QString() : error;
                    m_step = Step::None;
                    m_rows.clear();
                    lock.unlock();
                    m_changed.notify_all();
                    lock.lock();
                    m_changed.wait(lock, [&] { return m_step != Step::None; });
                    step = m_step;
                    rows = std::move(m_rows);
                }
                if (step == Step::Quit)
                    break;
                added = 0;
                ok = open;
                if (!ok)
                    continue;
                if (step == Step::Insert) {
                    ok = db.transaction();
                    query.bindValue(0, rows);
                    if (ok && query.exec()) {
                        added = qMax(0, query.numRowsAffected());
                        query.finish();
                    } else {
                        ok = false;
                        error = query.lastError().text();
                    }
                } else if (step == Step::Commit) {
                    ok = db.commit();
                } else if (step == Step::Rollback) {
                    ok = db.rollback();
                }
                if (!ok && step != Step::Insert)
                    error = db.lastError().text();
            }
            m_query = nullptr;
            query = QSqlQuery();
            closeSerialised(db);
        }
        QSqlDatabase::removeDatabase(name);
    }

    const ConnectionParams m_connection;
    const QString m_statement;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    Step m_step = Step::Open; // under m_mutex; None while parked
    QString m_rows; // under m_mutex
    bool m_ok = false; // under m_mutex
    int m_added = 0; // under m_mutex
    QString m_error; // under m_mutex
    const QSqlQuery *m_query = nullptr; // read while parked
    std::thread m_thread;
};

bool QDatabaseTableCopy::json() const
{
    return m_dialect.kind() == QDatabaseDialect::Kind::Sqlite
        || m_dialect.kind() == QDatabaseDialect::Kind::PostgreSql;
}

QString QDatabaseTableCopy::windowCondition() const
{
    const QString key = m_spec.columns.value(0);
    QString condition = QStringLiteral("%1 >= ? AND %1 < ?").arg(key);
    if (!m_spec.where.isEmpty())
        condition += QStringLiteral(" AND (%1)").arg(m_spec.where);
    return condition;
}

void QDatabaseTableCopy::bindWindow(QSqlQuery &query, qint64 lo, qint64 hi) const
{
    query.bindValue(0, lo);
    query.bindValue(1, hi);
    for (int i = 0; i < m_spec.whereValues.size(); ++i)
        query.bindValue(2 + i, m_spec.whereValues[i]);
}

bool QDatabaseTableCopy::isStopped()
{
    if (!m_wasStopped && m_stopped && m_stopped())
        m_wasStopped = true;
    return m_wasStopped;
}

void QDatabaseTableCopy::fail(const QSqlQuery &query)
{
    m_lastError = query.lastError().text();
    if (m_log)
        m_log(query);
}

bool QDatabaseTableCopy::run()
{
    m_copied = 0;
    m_wasStopped = false;
    m_spread = false;
    const QString key = m_spec.columns.value(0);
    QSqlQuery range(m_source);
    range.setForwardOnly(true);
    range.prepare(
        QStringLiteral("SELECT MIN(%1), MAX(%1) FROM %2%3")
            .arg(key, m_spec.table,
                m_spec.where.isEmpty() ? QString() : QStringLiteral(" WHERE ") + m_spec.where));
    for (int i = 0; i < m_spec.whereValues.size(); ++i)
        range.bindValue(i, m_spec.whereValues[i]);
    if (!range.exec()) {
        fail(range);
        return false;
    }
    if (!range.next() || range.value(0).isNull())
        return !isStopped(); // nothing to copy
    const qint64 first = range.value(0).toLongLong();
    const qint64 last = range.value(1).toLongLong();
    range.finish();
    // Two SQLite files: the target is attached to the source connection and
    // each window is one INSERT ... SELECT between them.
    const bool attached = m_dialect.kind() == QDatabaseDialect::Kind::Sqlite && attachTarget();
    struct Detach
    {
        QDatabaseTableCopy *self;
        bool attached;
        ~Detach()
        {
            if (attached)
                QSqlQuery(self->m_source).exec(QStringLiteral("DETACH DATABASE %1").arg(kAttached));
        }
    } detach {this, attached};
    const qint64 step = qMax(1, attached ? m_spec.attachedBatchRows : m_spec.batchRows);
    // The reader is stopped and joined whichever way the copy ends.
    struct StopReader
    {
        std::unique_ptr<WindowReader> &reader;
        ~StopReader() { reader.reset(); }
    } stopReader {m_reader};
    if (!attached && m_dialect.kind() == QDatabaseDialect::Kind::PostgreSql) {
        bool unavailable = false;
        const bool done = copyPipelined(first, last, step, &unavailable);
        if (!unavailable)
            return done;
    }
    for (qint64 lo = first; lo <= last; lo += step) {
        if (isStopped())
            return false;
        const qint64 hi = lo + step;
        bool fallback = !json();
        if (attached) {
            if (!copyWindowAttached(lo, hi, &fallback) && !fallback)
                return false;
        } else if (!fallback && !copyWindowAsJson(lo, hi, &fallback) && !fallback) {
            return false;
        }
        if (fallback && !copyWindowByRows(lo, hi))
            return false;
        if (m_progress)
            m_progress(m_copied);
    }
    return true;
}

bool QDatabaseTableCopy::attachTarget()
{
    QSqlQuery files(m_target);
    files.setForwardOnly(true);
    QString file;
    if (files.exec(QStringLiteral("PRAGMA database_list")))
        while (files.next())
            if (files.value(1).toString() == QLatin1String("main"))
                file = files.value(2).toString();
    files.finish();
    if (file.isEmpty())
        return false;
    QSqlQuery attach(m_source);
    attach.prepare(QStringLiteral("ATTACH DATABASE ? AS %1").arg(kAttached));
    attach.bindValue(0, file);
    if (!attach.exec()) {
        fail(attach);
        return false;
    }
    return true;
}

bool QDatabaseTableCopy::copyWindowAttached(qint64 lo, qint64 hi, bool *fallback)
{
    if (!m_write) {
        const QString columns = m_spec.columns.join(QStringLiteral(", "));
        m_write = std::make_unique<QSqlQuery>(m_source);
        m_write->prepare(QStringLiteral("INSERT INTO %1.%2 (%3) SELECT %3 FROM main.%2 WHERE %4")
                             .arg(kAttached, m_spec.table, columns, windowCondition()));
    }
    const bool transaction = m_source.transaction();
    QSqlQuery &insert = *m_write;
    bindWindow(insert, lo, hi);
    if (!insert.exec()) {
        fail(insert);
        if (transaction)
            m_source.rollback();
        *fallback = true; // row by row, each failure on its own
        return false;
    }
    const int added = insert.numRowsAffected();
    insert.finish();
    if (isStopped()) {
        if (transaction)
            m_source.rollback();
        return false;
    }
    if (transaction && !m_source.commit()) {
        fail(insert);
        m_lastError = m_source.lastError().text();
        m_source.rollback();
        return false;
    }
    m_copied += qMax(0, added);
    return true;
}

QString QDatabaseTableCopy::readStatement() const
{
    const QString columns = m_spec.columns.join(QStringLiteral(", "));
    if (m_dialect.kind() == QDatabaseDialect::Kind::PostgreSql)
        // The rows as one array of the table's row type, in its text form;
        // the target reads it back with the same type.
        return QStringLiteral("SELECT COALESCE(array_agg(r ORDER BY r.%3), '{}')::text FROM %1 r "
                              "WHERE %2")
            .arg(m_spec.table, windowCondition(), m_spec.columns.value(0));
    // One JSON array per row, the values in column order.
    return QStringLiteral("SELECT COALESCE(json_group_array(json_array(%1)), '[]') FROM (SELECT "
                          "%1 FROM %2 WHERE %3 ORDER BY %4)")
        .arg(columns, m_spec.table, windowCondition(), m_spec.columns.value(0));
}

QString QDatabaseTableCopy::writeStatement() const
{
    const QString columns = m_spec.columns.join(QStringLiteral(", "));
    if (m_dialect.kind() == QDatabaseDialect::Kind::PostgreSql)
        return QStringLiteral("INSERT INTO %1 (%2) SELECT %2 FROM unnest(?::%1[])")
            .arg(m_spec.table, columns);
    QStringList values;
    for (int i = 0; i < m_spec.columns.size(); ++i)
        values.append(QStringLiteral("json_extract(value, '$[%1]')").arg(i));
    return QStringLiteral("INSERT INTO %1 (%2) SELECT %3 FROM json_each(?)")
        .arg(m_spec.table, columns, values.join(QStringLiteral(", ")));
}

void QDatabaseTableCopy::startReader(qint64 first, qint64 last, qint64 step)
{
    m_reader = std::make_unique<WindowReader>(paramsOf(m_source), readStatement(),
        m_spec.whereValues, first, last, step, m_spec.readConnections);
}

bool QDatabaseTableCopy::isEmptyWindow(const QString &rows)
{
    return rows.isEmpty() || rows == QLatin1String("[]") || rows == QLatin1String("{}");
}

bool QDatabaseTableCopy::readWindow(qint64 lo, qint64 hi, QString *rows)
{
    if (m_reader && !m_reader->take(lo, rows))
        m_reader.reset(); // read on here from this window on
    if (!m_reader) {
        if (!m_read) {
            m_read = std::make_unique<QSqlQuery>(m_source);
            m_read->setForwardOnly(true);
            m_read->prepare(readStatement());
        }
        QSqlQuery &source = *m_read;
        bindWindow(source, lo, hi);
        if (!source.exec() || !source.next()) {
            fail(source);
            return false;
        }
        *rows = source.value(0).toString();
        source.finish();
    }
    m_largestWindow = qMax<qint64>(m_largestWindow, rows->size() * qint64(sizeof(QChar)));
    return true;
}

bool QDatabaseTableCopy::copyPipelined(qint64 first, qint64 last, qint64 step, bool *unavailable)
{
    std::vector<std::unique_ptr<WindowWriter>> writers;
    for (int i = 0; i < m_spec.writeConnections; ++i)
        writers.push_back(std::make_unique<WindowWriter>(paramsOf(m_target), writeStatement()));
    for (const auto &writer : writers)
        if (!writer->wait())
            *unavailable = true;
    if (writers.empty() || *unavailable) {
        // On the target connection, the reader still ahead.
        writers.clear();
        *unavailable = true;
        startReader(first, last, step);
        return false;
    }
    startReader(first, last, step);
    // The reader ends before the writers close their connections.
    struct EndReader
    {
        std::unique_ptr<WindowReader> &reader;
        ~EndReader() { reader.reset(); }
    } endReader {m_reader};
    m_spread = true;
    std::vector<WindowWriter *> idle;
    for (const auto &writer : writers)
        idle.push_back(writer.get());
    // The windows read and handed to a writer (none for an empty one), in
    // key order; the first is the next to be committed.
    struct Pending
    {
        qint64 lo;
        WindowWriter *writer;
    };
    std::deque<Pending> pending;
    auto abandon = [&] {
        for (const Pending &p : pending)
            if (p.writer) {
                p.writer->wait();
                p.writer->rollback();
            }
        for (const auto &writer : writers)
            writer->wait();
        return false;
    };
    qint64 next = first;
    while (next <= last || !pending.empty()) {
        while (next <= last && !idle.empty()) {
            if (isStopped())
                return abandon();
            QString rows;
            if (!readWindow(next, next + step, &rows))
                return abandon();
            Pending p {next, nullptr};
            if (!isEmptyWindow(rows)) {
                if (isStopped())
                    return abandon();
                p.writer = idle.back();
                idle.pop_back();
                p.writer->insert(std::move(rows));
            }
            pending.push_back(p);
            next += step;
        }
        const Pending p = pending.front();
        pending.pop_front();
        if (p.writer) {
            int added = 0;
            if (!p.writer->wait(&added)) {
                // The window is copied again row by row, each failure on
                // its own, on the target connection.
                m_lastError = p.writer->error();
                if (m_log)
                    m_log(p.writer->query());
                p.writer->rollback();
                p.writer->wait();
                idle.push_back(p.writer);
                if (!copyWindowByRows(p.lo, p.lo + step))
                    return abandon();
            } else {
                if (isStopped()) {
                    pending.push_front(p);
                    return abandon();
                }
                p.writer->commit();
                if (!p.writer->wait()) {
                    m_lastError = p.writer->error();
                    if (m_log)
                        m_log(p.writer->query());
                    p.writer->rollback();
                    return abandon();
                }
                idle.push_back(p.writer);
                m_copied += added;
            }
        }
        if (m_progress)
            m_progress(m_copied);
    }
    return true;
}

bool QDatabaseTableCopy::copyWindowAsJson(qint64 lo, qint64 hi, bool *fallback)
{
    // Prepared once for the whole copy.
    if (!m_write) {
        m_write = std::make_unique<QSqlQuery>(m_target);
        m_write->prepare(writeStatement());
    }
    QString rows;
    if (!readWindow(lo, hi, &rows))
        return false;
    if (isEmptyWindow(rows))
        return true;
    if (isStopped())
        return false;
    const bool transaction = m_target.transaction();
    QSqlQuery &insert = *m_write;
    insert.bindValue(0, rows);
    if (!insert.exec()) {
        fail(insert);
        if (transaction)
            m_target.rollback();
        *fallback = transaction; // row by row, each failure on its own
        return false;
    }
    const int added = insert.numRowsAffected();
    insert.finish();
    if (isStopped()) {
        if (transaction)
            m_target.rollback();
        return false;
    }
    if (transaction && !m_target.commit()) {
        fail(insert);
        m_lastError = m_target.lastError().text();
        m_target.rollback();
        return false;
    }
    m_copied += qMax(0, added);
    return true;
}

bool QDatabaseTableCopy::copyWindowByRows(qint64 lo, qint64 hi)
{
    const QString columns = m_spec.columns.join(QStringLiteral(", "));
    QSqlQuery source(m_source);
    source.setForwardOnly(true);
    source.prepare(QStringLiteral("SELECT %1 FROM %2 WHERE %3 ORDER BY %4")
                       .arg(columns, m_spec.table, windowCondition(), m_spec.columns.value(0)));
    bindWindow(source, lo, hi);
    if (!source.exec()) {
        fail(source);
        return false;
    }
    QStringList marks;
    for (int i = 0; i < m_spec.columns.size(); ++i)
        marks.append(QStringLiteral("?"));
    const bool transaction = m_target.transaction();
    std::unique_ptr<QSqlQuery> insert;
    qint64 added = 0;
    qint64 bytes = 0;
    while (source.next()) {
        if (isStopped()) {
            if (transaction)
                m_target.rollback();
            return false;
        }
        if (!insert) {
            insert = std::make_unique<QSqlQuery>(m_target);
            insert->prepare(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                .arg(m_spec.table, columns, marks.join(QStringLiteral(", "))));
        }
        for (int i = 0; i < m_spec.columns.size(); ++i) {
            const QVariant value = source.value(i);
            bytes += value.type() == QVariant::String ? value.toString().size() * 2 : 8;
            insert->bindValue(i, value);
        }
        if (insert->exec()) {
            ++added;
        } else {
            fail(*insert);
            // A row that the target holds already is skipped and the copy
            // goes on; any other failure (a full disk) ends it, and the
            // window is not kept.
            if (!QDatabaseDialect::isConstraintViolation(insert->lastError())) {
                if (transaction)
                    m_target.rollback();
                return false;
            }
        }
    }
    m_largestWindow = qMax(m_largestWindow, bytes);
    if (isStopped()) {
        if (transaction)
            m_target.rollback();
        return false;
    }
    if (transaction && !m_target.commit()) {
        if (insert)
            fail(*insert);
        m_lastError = m_target.lastError().text();
        m_target.rollback();
        return false;
    }
    m_copied += added;
    return true;
}
