#pragma once

// The SQL dialect of a database back end. The statements of the server's
// tables are written once against this class: every construct that the SQL
// Server text of a table uses has its form here per back end, the SQL Server
// form being the reference (it is what the statements say on that back end).
//
// Rules the forms keep on every back end:
// - an identity column never hands out an id again, also not after the row
//   with the highest id was deleted;
// - weekdays count from Monday = 1 (SQL Server after "SET DATEFIRST 1;");
// - date-times are stored and compared as local wall-clock times without a
//   zone; bind them with dateTimeValue;
// - names are compared without case, as SQL Server does: unquoted names fold
//   to lower case on PostgreSQL, so quoteName folds there too, and tableNames
//   answers the names as the back end keeps them (compare with
//   containsTable).
//
// Every text produced here takes names from the caller's code, never from
// outside input; values always travel as bound parameters.
//
// Thread: any (the object holds only its kind).

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariant>

class QSqlDatabase;
class QSqlError;

class QDatabaseDialect
{
public:
    enum class Kind { SqlServer, Sqlite, PostgreSql };
    enum class Unit { Year, Month, Day, Hour, Minute, Second, Weekday };

    explicit QDatabaseDialect(Kind kind = Kind::Sqlite)
        : m_kind(kind)
    { }
    Kind kind() const { return m_kind; }

    // Whether the error is a row that breaks a constraint of its table (a key
    // that is there already), on any back end.
    static bool isConstraintViolation(const QSqlError &error);
    // Whether the error says that the database's disk is full.
    static bool isDiskFull(const QSqlError &error);

    // Column types.
    // An integer key filled from an increasing counter (BIGINT IDENTITY(1,1)
    // PRIMARY KEY); on SQLite the key is INTEGER, the only type that keeps a
    // counter of its own.
    QString identityPrimaryKey() const;
    QString textMax() const; // NVARCHAR(MAX)
    QString binaryMax() const; // VARBINARY(MAX)
    QString dateTimeType() const; // DATETIME
    QString dateType() const; // DATE
    // A textMax column in a select list, read back as the same text or NULL.
    // SQLite's ODBC driver gives a TEXT column a size of 64K characters, and
    // Qt's driver then clears a buffer of that size for every empty or NULL
    // value it reads; an expression gets the driver's short default size and
    // a buffer that grows with the value.
    QString readTextMax(const QString &column) const;

    // "CREATE TABLE <name> (<columns>)" that does nothing when the table
    // exists; also for an index.
    QString createTableIfMissing(const QString &table, const QString &columns) const;
    QString createIndexIfMissing(
        const QString &index, const QString &table, const QString &columns) const;
    QString dropTableIfExists(const QString &table) const;

    // A name in the back end's quotes ([time] on SQL Server).
    QString quoteName(const QString &name) const;

    // "SELECT TOP n" on SQL Server, "LIMIT n" elsewhere: a statement reads
    // "SELECT " + topClause(n) + "... ORDER BY ..." + limitClause(n).
    QString topClause(int rows) const;
    QString limitClause(int rows) const;

    // An INSERT that answers the new identity value as its only result
    // column: "INSERT INTO t (columns) OUTPUT INSERTED.id VALUES (values)".
    QString insertReturningId(const QString &table, const QString &columns, const QString &values,
        const QString &idColumn) const;
    // The identity value handed out last for the table (IDENT_CURRENT), or
    // nothing (a null value) before the first.
    QString lastIdentityQuery(const QString &table, const QString &idColumn) const;

    // Statements that let an INSERT give the identity column its value
    // (SET IDENTITY_INSERT t ON) and that end that state; after the end the
    // counter lies at or above every id in the table. Empty texts are skipped
    // by the caller.
    QStringList identityInsertBegin(const QString &table) const;
    QStringList identityInsertEnd(const QString &table, const QString &idColumn) const;

    // Inserts a row or, when one with the same key exists, updates its other
    // columns. columns lists every column, keyColumns the key's; values are
    // placeholders in the order of columns.
    QString upsert(const QString &table, const QStringList &columns, const QStringList &keyColumns,
        const QStringList &values) const;

    // The statement that lists the tables of the connection's database or
    // schema; its first column is the table name.
    QString tableNamesQuery() const;
    QStringList tableNames(QSqlDatabase &db, QString *error = nullptr) const;
    static bool containsTable(const QStringList &names, const QString &table);

    // Statements that a connection runs once after it opened ("SET
    // DATEFIRST 1;" on SQL Server).
    QStringList sessionSetup() const;

    // Date arithmetic on date-time expressions.
    QString datePart(Unit unit, const QString &expr) const; // DATEPART(unit, expr)
    QString dateAdd(Unit unit, const QString &amount, const QString &expr) const;
    // DATEDIFF(unit, start, end): the unit boundaries crossed from start to end.
    QString dateDiff(Unit unit, const QString &start, const QString &end) const;
    // The start of the unit that holds expr (DATEADD(unit, DATEDIFF(unit, 0,
    // expr), 0)); Year, Month, Day, Hour and Minute.
    QString truncate(Unit unit, const QString &expr) const;
    // The UTC date-time of an expression in milliseconds since 1970-01-01
    // (DATEADD(second, (expr)/1000, '1970-01-01 00:00:00')).
    QString fromEpochMs(const QString &expr) const;
    // A date-time (or a date, for dateValue) as the back end binds it.
    QVariant dateTimeValue(const QDateTime &value) const;
    QVariant dateValue(const QDate &value) const;
    // A bound date-time inside an expression (PostgreSQL needs its type).
    QString dateTimeParameter(const QString &placeholder = QStringLiteral("?")) const;
    // A date-time read back from a result column, on any back end.
    static QDateTime readDateTime(const QVariant &column);

private:
    Kind m_kind;
};
