#pragma once

// Writes many rows into one table of a connection, as a backup copies them:
// multi-row INSERT statements ("INSERT INTO t (a, b) VALUES (?, ?), (?, ?)")
// of up to rowsPerStatement rows, prepared once and run inside one
// transaction per flush. One round trip carries many rows on every back end
// (the ODBC driver runs a batch of single-row statements one by one).
//
// Thread: the connection's thread (the database thread).

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <memory>

class QDatabaseBatchInsert
{
public:
    // rowsPerStatement is lowered so that a statement binds at most 2000
    // values (SQL Server's limit lies just above).
    QDatabaseBatchInsert(QSqlDatabase db, const QString &table, const QStringList &columns,
        int rowsPerStatement = 100, int rowsPerFlush = 5000);
    ~QDatabaseBatchInsert();
    QDatabaseBatchInsert(const QDatabaseBatchInsert &) = delete;
    QDatabaseBatchInsert &operator=(const QDatabaseBatchInsert &) = delete;

    // Queues one row (a value per column); flushes when rowsPerFlush rows
    // wait. False once a statement failed (see lastError).
    bool add(const QVariantList &row);
    // Writes the waiting rows.
    bool flush();

    qint64 written() const { return m_written; }
    QString lastError() const { return m_lastError; }
    // The statement that failed last, for the log.
    QString lastStatement() const { return m_lastStatement; }

private:
    QString statementFor(int rows) const;
    bool run(QSqlQuery &query, int firstRow, int rows);

    QSqlDatabase m_db;
    const QString m_table;
    const QStringList m_columns;
    int m_rowsPerStatement;
    const int m_rowsPerFlush;
    QVariantList m_values; // the waiting rows, column by column
    std::unique_ptr<QSqlQuery> m_full; // the prepared statement of a full chunk
    qint64 m_written = 0;
    QString m_lastError;
    QString m_lastStatement;
};
