#include "server/database/databasetablecopy.h"

#include <QSqlError>
#include <QSqlQuery>

#include <memory>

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
        m_source.rollback();
        return false;
    }
    m_copied += qMax(0, added);
    return true;
}

bool QDatabaseTableCopy::copyWindowAsJson(qint64 lo, qint64 hi, bool *fallback)
{
    const QString columns = m_spec.columns.join(QStringLiteral(", "));
    QString read;
    QString write;
    if (m_dialect.kind() == QDatabaseDialect::Kind::PostgreSql) {
        // The rows as one array of the table's row type, in its text form;
        // the target reads it back with the same type.
        read = QStringLiteral("SELECT COALESCE(array_agg(r ORDER BY r.%3), '{}')::text FROM %1 r "
                              "WHERE %2")
                   .arg(m_spec.table, windowCondition(), m_spec.columns.value(0));
        write = QStringLiteral("INSERT INTO %1 (%2) SELECT %2 FROM unnest(?::%1[])")
                    .arg(m_spec.table, columns);
    } else {
        // One JSON array per row, the values in column order.
        read
            = QStringLiteral("SELECT COALESCE(json_group_array(json_array(%1)), '[]') FROM (SELECT "
                             "%1 FROM %2 WHERE %3 ORDER BY %4)")
                  .arg(columns, m_spec.table, windowCondition(), m_spec.columns.value(0));
        QStringList values;
        for (int i = 0; i < m_spec.columns.size(); ++i)
            values.append(QStringLiteral("json_extract(value, '$[%1]')").arg(i));
        write = QStringLiteral("INSERT INTO %1 (%2) SELECT %3 FROM json_each(?)")
                    .arg(m_spec.table, columns, values.join(QStringLiteral(", ")));
    }
    // Prepared once for the whole copy.
    if (!m_read) {
        m_read = std::make_unique<QSqlQuery>(m_source);
        m_read->setForwardOnly(true);
        m_read->prepare(read);
        m_write = std::make_unique<QSqlQuery>(m_target);
        m_write->prepare(write);
    }
    QString rows;
    {
        QSqlQuery &source = *m_read;
        bindWindow(source, lo, hi);
        if (!source.exec() || !source.next()) {
            fail(source);
            return false;
        }
        rows = source.value(0).toString();
        source.finish();
    }
    if (rows.isEmpty() || rows == QLatin1String("[]") || rows == QLatin1String("{}"))
        return true;
    m_largestWindow = qMax<qint64>(m_largestWindow, rows.size() * qint64(sizeof(QChar)));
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
        if (insert->exec())
            ++added;
        else
            fail(*insert); // the row is skipped, the copy goes on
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
        m_target.rollback();
        return false;
    }
    m_copied += added;
    return true;
}
