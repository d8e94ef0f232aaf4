#pragma once

// Copies the rows of one table that a condition selects from one connection
// into the same table of another (a backup), in windows of the integer key:
// each window [lo, lo + batchRows) of the key holds at most batchRows rows,
// is read in one statement and written in one statement, inside one
// transaction of its own on the target. On SQLite and PostgreSQL the rows
// of a window travel as one JSON text that the source builds and the target
// takes apart, so that no row costs a round trip or a bound value of its
// own; other back ends read the window's rows and insert them one by one.
// On PostgreSQL the work is spread over connections and threads of their
// own: readConnections read the next windows from the source, each at most
// two of its windows ahead, while writeConnections others insert windows into the target at the
// same time, each in its own transaction. The windows are still committed one after the other in
// key order, each after the stop was asked, so a stop leaves the same whole windows as a copy on
// one connection would. Where a helper connection cannot be opened the copy runs on the two
// connections given. Memory is bounded by a few windows.
//
// A window whose statement fails (a key that the target holds already, say)
// is rolled back and copied again row by row: a row that breaks a constraint
// of the target (its key is there already) is logged and skipped, as the
// plug-ins always did; any other failure of a row (a full disk) rolls the
// window back and ends the copy as failed. A stop asked for while a window is
// being copied rolls that window back: the target keeps the windows
// committed before it and nothing of the one that was stopped.
//
// The columns hold numbers and text; the key column comes first.
//
// Thread: the connections' thread (the database thread); the callbacks are
// called on it too. The read-ahead connection is opened, used and removed on
// its own thread within one run().

#include "server/database/databasedialect.h"

#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <functional>
#include <memory>

class QSqlQuery;

class QDatabaseTableCopy
{
public:
    struct Spec
    {
        QString table;
        QStringList columns; // the key column first
        QString where; // a condition with "?" placeholders; empty: every row
        QVariantList whereValues;
        int batchRows = 1000;
        // The window when the target is attached to the source (SQLite):
        // its rows never pass through this process, and what a window
        // costs is mostly the syncs of its commit.
        int attachedBatchRows = 20000;
        // PostgreSQL: the windows inserted at once (0: on the target
        // connection, one after the other).
        int writeConnections = 2;
        // PostgreSQL: the connections that read windows ahead.
        int readConnections = 2;
    };

    QDatabaseTableCopy(
        QSqlDatabase source, QSqlDatabase target, const QDatabaseDialect &dialect, Spec spec);
    ~QDatabaseTableCopy();
    QDatabaseTableCopy(const QDatabaseTableCopy &) = delete;
    QDatabaseTableCopy &operator=(const QDatabaseTableCopy &) = delete;

    // Told of every statement that failed (for the log).
    void setErrorLog(std::function<void(const QSqlQuery &)> log) { m_log = std::move(log); }
    // Asked before each window and before each commit; true ends the copy.
    void setStopCheck(std::function<bool()> stopped) { m_stopped = std::move(stopped); }
    // Told after each committed window, with the rows copied so far.
    void setProgress(std::function<void(qint64)> progress) { m_progress = std::move(progress); }

    // False when the copy was stopped or a statement that is not a row's
    // own failed (the source query, a commit).
    bool run();

    qint64 copied() const { return m_copied; }
    bool stopped() const { return m_wasStopped; }
    // Whether the windows were written by helper connections (PostgreSQL).
    bool spread() const { return m_spread; }
    // The driver's text of the last statement that failed.
    QString lastError() const { return m_lastError; }
    // The largest window held in memory, in bytes of its transfer text (or
    // of its values).
    qint64 largestWindowBytes() const { return m_largestWindow; }

private:
    class WindowReader;
    class WindowWriter;

    bool json() const;
    QString windowCondition() const;
    QString readStatement() const;
    QString writeStatement() const;
    void startReader(qint64 first, qint64 last, qint64 step);
    bool copyPipelined(qint64 first, qint64 last, qint64 step, bool *unavailable);
    bool readWindow(qint64 lo, qint64 hi, QString *rows);
    static bool isEmptyWindow(const QString &rows);
    bool attachTarget();
    bool copyWindowAttached(qint64 lo, qint64 hi, bool *fallback);
    bool copyWindowAsJson(qint64 lo, qint64 hi, bool *fallback);
    bool copyWindowByRows(qint64 lo, qint64 hi);
    void bindWindow(QSqlQuery &query, qint64 lo, qint64 hi) const;
    bool isStopped();
    void fail(const QSqlQuery &query);

    QSqlDatabase m_source;
    QSqlDatabase m_target;
    const QDatabaseDialect m_dialect;
    const Spec m_spec;
    std::function<void(const QSqlQuery &)> m_log;
    std::function<bool()> m_stopped;
    std::function<void(qint64)> m_progress;
    std::unique_ptr<QSqlQuery> m_read; // the window's rows as one text
    std::unique_ptr<QSqlQuery> m_write;
    std::unique_ptr<WindowReader> m_reader; // reads ahead, PostgreSQL only
    qint64 m_copied = 0;
    qint64 m_largestWindow = 0;
    bool m_wasStopped = false;
    bool m_spread = false;
    QString m_lastError;
};
