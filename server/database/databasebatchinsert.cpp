/*
 * Turns queued rows into multi-row INSERT statements, so that a large copy needs few round trips.
 * add appends a row's values to one flat list and calls flush once enough rows wait; flush cuts
 * the list into full chunks, which share one prepared query, and a shorter rest with a query of
 * its own, both sent through run. The destructor writes nothing, so the caller must call flush
 * after the last add. The first error sticks: later add and flush calls return false at once.
 */
#include "server/database/databasebatchinsert.h"

#include <QSqlError>

// The chunk size is held between 1 and 2000 divided by the column count: 30 columns give 2000 / 30
// = 66, so the default of 100 becomes 66.
QDatabaseBatchInsert::QDatabaseBatchInsert(QSqlDatabase db, const QString &table,
    const QStringList &columns, int rowsPerStatement, int rowsPerFlush)
    : m_db(db)
    , m_table(table)
    , m_columns(columns)
    , m_rowsPerStatement(qBound(1, rowsPerStatement, qMax(1, 2000 / qMax(1, int(columns.size())))))
    , m_rowsPerFlush(qMax(1, rowsPerFlush))
{ }

QDatabaseBatchInsert::~QDatabaseBatchInsert() = default;

QString QDatabaseBatchInsert::statementFor(int rows) const
{
    QStringList marks;
    for (int i = 0; i < m_columns.size(); ++i)
        marks.append(QStringLiteral("?"));
    const QString row = QLatin1Char('(') + marks.join(QStringLiteral(", ")) + QLatin1Char(')');
    QStringList values;
    for (int i = 0; i < rows; ++i)
        values.append(row);
    return QStringLiteral("INSERT INTO %1 (%2) VALUES %3")
        .arg(m_table, m_columns.join(QStringLiteral(", ")), values.join(QStringLiteral(", ")));
}

bool QDatabaseBatchInsert::add(const QVariantList &row)
{
    if (!m_lastError.isEmpty())
        return false;
    if (row.size() != m_columns.size()) {
        m_lastError = QStringLiteral("A row of %1 values for %2 columns")
                          .arg(row.size())
                          .arg(m_columns.size());
        return false;
    }
    m_values += row;
    if (m_values.size() / m_columns.size() >= m_rowsPerFlush)
        return flush();
    return true;
}

bool QDatabaseBatchInsert::run(QSqlQuery &query, int firstRow, int rows)
{
    const int columns = int(m_columns.size());
    // The list is flat, so a chunk that starts at row 66 of a 30-column table binds from index
    // 1980 on.
    for (int i = 0; i < rows * columns; ++i)
        query.bindValue(i, m_values.at(firstRow * columns + i));
    if (query.exec())
        return true;
    m_lastError = query.lastError().text();
    m_lastStatement = query.lastQuery();
    return false;
}

bool QDatabaseBatchInsert::flush()
{
    if (!m_lastError.isEmpty())
        return false;
    const int columns = int(m_columns.size());
    const int rows = columns ? int(m_values.size() / columns) : 0;
    if (rows == 0)
        return true;
    const bool inTransaction = m_db.transaction();
    bool ok = true;
    int done = 0;
    // Prepared at the first full chunk and kept for later flushes, as the text depends only on the
    // fixed chunk size.
    if (rows >= m_rowsPerStatement && !m_full) {
        m_full = std::make_unique<QSqlQuery>(m_db);
        if (!m_full->prepare(statementFor(m_rowsPerStatement))) {
            m_lastError = m_full->lastError().text();
            m_lastStatement = m_full->lastQuery();
            m_full.reset();
            ok = false;
        }
    }
    while (ok && rows - done >= m_rowsPerStatement) {
        ok = run(*m_full, done, m_rowsPerStatement);
        done += m_rowsPerStatement;
    }
    if (ok && done < rows) {
        QSqlQuery rest(m_db);
        ok = rest.prepare(statementFor(rows - done)) && run(rest, done, rows - done);
        // run records its own error; a failed prepare has not done so yet.
        if (!ok && m_lastError.isEmpty()) {
            m_lastError = rest.lastError().text();
            m_lastStatement = rest.lastQuery();
        }
    }
    if (inTransaction) {
        if (ok && !m_db.commit()) {
            ok = false;
            m_lastError = m_db.lastError().text();
        } else if (!ok)
            m_db.rollback();
    }
    if (ok)
        m_written += rows;
    m_values.clear();
    return ok;
}
