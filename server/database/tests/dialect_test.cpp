// The SQL dialect: one table of statements built through it, run on an SQLite
// file and on a PostgreSQL server with the same expected results; and the
// SQL Server forms, which are the statements' reference text.

#include "server/database/databasebatchinsert.h"
#include "server/database/databasedialect.h"

#include "tests/support/server/database/databasetestsupport.h"

#include <QTemporaryDir>

#include <functional>

using namespace tolmarc::test;
using Unit = QDatabaseDialect::Unit;

namespace {

// One construct to check. Its functions take the dialect as an argument, so the same case builds
// its statements for either back end, and the rows of the query are compared with the expected
// ones.
struct DialectCase
{
    const char *name;
    // Creates and fills the case's own table; false stops the case.
    std::function<bool(QSqlDatabase, const QDatabaseDialect &)> setUp;
    // The statement whose rows are compared, with its bound values.
    std::function<QString(const QDatabaseDialect &)> query;
    // May be null when the query binds nothing; the test checks for that before calling it.
    std::function<QVariantList(const QDatabaseDialect &)> values;
    // One string per row, with the columns joined by "|". An empty list does not mean "no rows":
    // it selects the comparison by content used for the long values.
    QStringList expected;
};

// Tuesday 10 March 2026, 13:47:25 local wall-clock time.
const QDateTime kStamp(QDate(2026, 3, 10), QTime(13, 47, 25));

// Returns the column name unchanged, so datePart works on the bare stored column.
QString dateText(const QString &column)
{
    return column;
}

// Adds rows one at a time to a table that has the columns id and v. The insert runs as a query
// because it hands back the new id; exactly one result row must arrive, so an insert that returns
// no id counts as a failure.
bool insertIds(QSqlDatabase db, const QDatabaseDialect &d, const QString &table, int count)
{
    for (int i = 0; i < count; ++i)
        if (rows(db,
                d.insertReturningId(
                    table, QStringLiteral("v"), QStringLiteral("?"), QStringLiteral("id")),
                {QStringLiteral("row")})
                .size()
            != 1)
            return false;
    return true;
}

// Stores each stamp with its list index in n, counted from 0, so that queries can sort by it or
// pick a single stamp. The dates go through dateTimeValue to be bound in the form the back end
// expects.
bool createStamps(QSqlDatabase db, const QDatabaseDialect &d, const QString &table,
    const QList<QDateTime> &stamps)
{
    if (!exec(db, d.createTableIfMissing(table, QStringLiteral("n INT, d ") + d.dateTimeType())))
        return false;
    for (int i = 0; i < stamps.size(); ++i)
        if (!exec(db, QStringLiteral("INSERT INTO %1 (n, d) VALUES (?, ?)").arg(table),
                {i, d.dateTimeValue(stamps[i])}))
            return false;
    return true;
}

// Built on the first call and shared by the runs for both back ends. All cases of a run use one
// database, so each needs a table name of its own.
const QList<DialectCase> &cases()
{
    static const QList<DialectCase> table {
        {"an id is never handed out again after the last row was deleted",
            [](QSqlDatabase db, const QDatabaseDialect &d) {
                // Ids 1 to 3 are given out, 3 is deleted, and the next insert must get 4. A
                // counter that took the highest remaining id plus one would hand out 3 again.
                return exec(db,
                           d.createTableIfMissing(QStringLiteral("ids"),
                               QStringLiteral("id ") + d.identityPrimaryKey()
                                   + QStringLiteral(", v ") + d.textMax()))
                    && insertIds(db, d, QStringLiteral("ids"), 3)
                    && exec(db, QStringLiteral("DELETE FROM ids WHERE id = 3"))
                    && insertIds(db, d, QStringLiteral("ids"), 1);
            },
            [](const QDatabaseDialect &d) {
                // Cuts the seven characters of "SELECT " so that the rest can stand in parentheses
                // as one column. This works only while the remainder is a single expression. Each
                // row then shows the last identity, 4, beside its own id.
                return QStringLiteral("SELECT id, (") + d.lastIdentityQuery("ids", "id").mid(7)
                    + QStringLiteral(") FROM ids ORDER BY id");
            },
            nullptr, {"1|4", "2|4", "4|4"}},
        {"the last identity is null before the first row",
            [](QSqlDatabase db, const QDatabaseDialect &d) {
                return exec(db,
                    d.createTableIfMissing(QStringLiteral("noIds"),
                        QStringLiteral("id ") + d.identityPrimaryKey()
                            + QStringLiteral(", v INT")));
            },
            [](const QDatabaseDialect &d) {
                // No row was ever inserted, so the inner value must be null and COALESCE turns it
                // into -1. A back end that reported 0 or 1 here would fail the comparison.
                return QStringLiteral("SELECT COALESCE((")
                    + d.lastIdentityQuery("noIds", "id").mid(7) + QStringLiteral("), -1)");
            },
            nullptr, {"-1"}},
        {"explicit ids during identity insert move the counter past them",
            [](QSqlDatabase db, const QDatabaseDialect &d) {
                if (!exec(db,
                        d.createTableIfMissing(QStringLiteral("copied"),
                            QStringLiteral("id ") + d.identityPrimaryKey() + QStringLiteral(", v ")
                                + d.textMax())))
                    return false;
                // The dialect may need several statements or none before explicit ids are
                // accepted, so whatever it lists is run in order.
                for (const QString &statement : d.identityInsertBegin(QStringLiteral("copied")))
                    if (!exec(db, statement))
                        return false;
                // Leaves a gap on purpose: id 10 goes into an empty table whose own counter has
                // not given out any id yet.
                if (!exec(db, QStringLiteral("INSERT INTO copied (id, v) VALUES (?, ?)"),
                        {10, QStringLiteral("given")}))
                    return false;
                // Run through rows instead of exec because each closing statement must return a
                // row on the back ends tested here.
                for (const QString &statement :
                    d.identityInsertEnd(QStringLiteral("copied"), QStringLiteral("id")))
                    if (!rows(db, statement).size())
                        return false;
                // The generated id must be 11. Had the counter stayed behind, it would start from
                // the beginning and later collide with the copied id.
                return insertIds(db, d, QStringLiteral("copied"), 1);
            },
            [](const QDatabaseDialect &) {
                return QStringLiteral("SELECT id, v FROM copied ORDER BY id");
            },
            nullptr, {"10|given", "11|row"}},
        {"top rows in order",
            [](QSqlDatabase db, const QDatabaseDialect &d) {
                return exec(db,
                           d.createTableIfMissing(
                               QStringLiteral("numbers"), QStringLiteral("n INT")))
                    && exec(
                        db, QStringLiteral("INSERT INTO numbers (n) VALUES (3), (1), (4), (2)"));
            },
            [](const QDatabaseDialect &d) {
                // Some dialects limit rows ahead of the column list and others at the end of the
                // statement, so both clauses are written with the same count. Of 3, 1, 4 and 2 in
                // descending order, the first two are 4 and 3.
                return QStringLiteral("SELECT ") + d.topClause(2)
                    + QStringLiteral("n FROM numbers ORDER BY n DESC") + d.limitClause(2);
            },
            nullptr, {"4", "3"}},
        {"upsert inserts new keys and updates existing ones",
            [](QSqlDatabase db, const QDatabaseDialect &d) {
                // Columns and marks belong together by position, and the keys name the columns
                // that decide whether a row exists already.
                const QStringList columns {QStringLiteral("k"), QStringLiteral("v")};
                const QStringList keys {QStringLiteral("k")};
                const QStringList marks {QStringLiteral("?"), QStringLiteral("?")};
                // Key 1 is written twice, first with "a" and then with "b", and key 2 once. A
                // plain insert would fail on the primary key at the second statement; the upsert
                // must leave "b" in a single row.
                return exec(db,
                           d.createTableIfMissing(QStringLiteral("pairs"),
                               QStringLiteral("k INT PRIMARY KEY, v ") + d.textMax()))
                    && exec(db, d.upsert(QStringLiteral("pairs"), columns, keys, marks),
                        {1, QStringLiteral("a")})
                    && exec(db, d.upsert(QStringLiteral("pairs"), columns, keys, marks),
                        {1, QStringLiteral("b")})
                    && exec(db, d.upsert(QStringLiteral("pairs"), columns, keys, marks),
                        {2, QStringLiteral("c")});
            },
            [](const QDatabaseDialect &) {
                return QStringLiteral("SELECT k, v FROM pairs ORDER BY k");
            },
            nullptr, {"1|b", "2|c"}},
        {"a table and an index created twice, the table listed in any case",
            [](QSqlDatabase db, const QDatabaseDialect &d) {
                // The second pass meets the table and the index already in place and must still
                // succeed, as it would at every later start of a program.
                for (int i = 0; i < 2; ++i)
                    if (!exec(db,
                            d.createTableIfMissing(QStringLiteral("dvrEvents"),
                                QStringLiteral("id ") + d.identityPrimaryKey()
                                    + QStringLiteral(", time1 BIGINT")))
                        || !exec(db,
                            d.createIndexIfMissing(QStringLiteral("dvrEventsTime1"),
                                QStringLiteral("dvrEvents"), QStringLiteral("time1"))))
                        return false;
                // PostgreSQL folds unquoted names to lower case, so the listed name may differ in
                // case from the one created. The lookup therefore ignores case, while "dvrEventz",
                // which differs in one letter, must not be found.
                const QStringList names = d.tableNames(db);
                return QDatabaseDialect::containsTable(names, QStringLiteral("DVREVENTS"))
                    && !QDatabaseDialect::containsTable(names, QStringLiteral("dvrEventz"));
            },
            [](const QDatabaseDialect &) {
                return QStringLiteral("SELECT COUNT(*) FROM DvrEvents");
            },
            nullptr, {"0"}},
        {"a reserved word as a quoted column name",
            [](QSqlDatabase db, const QDatabaseDialect &d) {
                // The same quoted form has to be used where the column is created, filled and
                // read. The value is in milliseconds and exceeds 32 bits, hence BIGINT.
                return exec(db,
                           d.createTableIfMissing(QStringLiteral("doorEvents"),
                               d.quoteName(QStringLiteral("time")) + QStringLiteral(" BIGINT")))
                    && exec(db,
                        QStringLiteral("INSERT INTO doorEvents (%1) VALUES (?)")
                            .arg(d.quoteName(QStringLiteral("time"))),
                        {qint64(1773150445000)});
            },
            [](const QDatabaseDialect &d) {
                // A single arg call replaces both places marked %1, the column list and the
                // condition.
                return QStringLiteral("SELECT %1 FROM doorEvents WHERE %1 > 0")
                    .arg(d.quoteName(QStringLiteral("time")));
            },
            nullptr, {"1773150445000"}},
        {"long text and binary columns keep every byte",
            [](QSqlDatabase db, const QDatabaseDialect &d) {
                // 70000 bytes is more than a 16-bit length can hold, so a shorter column type
                // would show. The factor 7 is odd, so every run of 256 bytes contains each byte
                // value once, zero included.
                QByteArray bytes(70000, '\0');
                for (int i = 0; i < bytes.size(); ++i)
                    bytes[i] = char(i * 7);
                // The text repeats a Cyrillic letter that takes two bytes in UTF-8, so counting
                // bytes as characters would also be noticed.
                return exec(db,
                           d.createTableIfMissing(QStringLiteral("blobs"),
                               QStringLiteral("t ") + d.textMax() + QStringLiteral(", b ")
                                   + d.binaryMax()))
                    && exec(db, QStringLiteral("INSERT INTO blobs (t, b) VALUES (?, ?)"),
                        {QString(70000, QChar(0x0416)), bytes});
            },
            [](const QDatabaseDialect &) { return QStringLiteral("SELECT t, b FROM blobs"); },
            nullptr, {}},
        {"date parts count weekdays from Monday",
            [](QSqlDatabase db, const QDatabaseDialect &d) {
                // The stamps fall on a Monday at midnight, a Tuesday and a Sunday in its last
                // second, so the weekdays must be 1, 2 and 7. Counting from Sunday would give 2, 3
                // and 1.
                return createStamps(db, d, QStringLiteral("stamps"),
                    {QDateTime(QDate(2026, 3, 9), QTime(0, 0)), kStamp,
                        QDateTime(QDate(2026, 3, 15), QTime(23, 59, 59))});
            },
            [](const QDatabaseDialect &d) {
                QStringList parts;
                // The order of the units fixes the order of the columns in the expected rows.
                for (Unit unit : {Unit::Year, Unit::Month, Unit::Day, Unit::Hour, Unit::Minute,
                         Unit::Second, Unit::Weekday})
                    parts.append(d.datePart(unit, dateText(QStringLiteral("d"))));
                return QStringLiteral("SELECT ") + parts.join(QStringLiteral(", "))
                    + QStringLiteral(" FROM stamps ORDER BY n");
            },
            nullptr, {"2026|3|9|0|0|0|1", "2026|3|10|13|47|25|2", "2026|3|15|23|59|59|7"}},
        {"date differences count the unit boundaries crossed",
            [](QSqlDatabase db, const QDatabaseDialect &d) {
                // The two stamps are 28 days and 2 minutes apart but lie on either side of two
                // month ends, which separates counting boundaries from counting elapsed time.
                return createStamps(db, d, QStringLiteral("spans"),
                    {QDateTime(QDate(2026, 1, 31), QTime(23, 59, 0)),
                        QDateTime(QDate(2026, 3, 1), QTime(0, 1, 0))});
            },
            [](const QDatabaseDialect &d) {
                const QString a = QStringLiteral("(SELECT d FROM spans WHERE n = 0)");
                const QString b = QStringLiteral("(SELECT d FROM spans WHERE n = 1)");
                QStringList parts;
                // January to March crosses 2 month boundaries, and 31 January to 1 March crosses
                // 29 midnights. The hours are 29 * 24 - 23 = 673, although only 672 full hours
                // passed.
                for (Unit unit : {Unit::Year, Unit::Month, Unit::Day, Unit::Hour, Unit::Minute})
                    parts.append(d.dateDiff(unit, a, b));
                // With the arguments swapped the result must change its sign, here to -29.
                parts.append(d.dateDiff(Unit::Day, b, a));
                return QStringLiteral("SELECT ") + parts.join(QStringLiteral(", "));
            },
            nullptr, {"0|2|29|673|40322|-29"}},
        {"date arithmetic, time buckets and epoch milliseconds",
            [](QSqlDatabase db, const QDatabaseDialect &d) {
                return createStamps(db, d, QStringLiteral("buckets"), {kStamp});
            },
            [](const QDatabaseDialect &d) {
                const QString c = QStringLiteral("d");
                // The single row has n = 0, so "n + 1" adds one month and shows that the amount
                // may be an SQL expression. Subtracting 14 hours from 13:47:25 crosses midnight
                // into 9 March. In the last part, integer division by 900000 drops the remainder
                // of a quarter of an hour: 1773150445123 becomes 1773150300000, which is 13:45:00
                // UTC.
                QStringList parts {d.dateAdd(Unit::Day, QStringLiteral("1"), c),
                    d.dateAdd(Unit::Hour, QStringLiteral("-14"), c),
                    d.dateAdd(Unit::Month, QStringLiteral("n + 1"), c), d.truncate(Unit::Hour, c),
                    d.truncate(Unit::Day, c), d.truncate(Unit::Month, c),
                    d.truncate(Unit::Minute, c),
                    d.fromEpochMs(QStringLiteral("((1773150445123)/900000)*900000"))};
                return QStringLiteral("SELECT ") + parts.join(QStringLiteral(", "))
                    + QStringLiteral(" FROM buckets");
            },
            nullptr,
            {"2026-03-11 13:47:25|2026-03-09 23:47:25|2026-04-10 13:47:25|2026-03-10 "
             "13:00:00|2026-03-10 00:00:00|2026-03-01 00:00:00|2026-03-10 13:47:00|2026-03-10 "
             "13:45:00"}},
        {"bound date-times compare with stored ones",
            [](QSqlDatabase db, const QDatabaseDialect &d) {
                // The outer stamps sit right at the edges of 10 March: one second before it
                // starts, and exactly at the midnight that ends it.
                return createStamps(db, d, QStringLiteral("days"),
                    {QDateTime(QDate(2026, 3, 9), QTime(23, 59, 59)), kStamp,
                        QDateTime(QDate(2026, 3, 11), QTime(0, 0))});
            },
            [](const QDatabaseDialect &d) {
                // The range includes its start and excludes its end, so the stamp at midnight on
                // 11 March stays out and only n = 1 is left. The second marker comes from
                // dateTimeParameter because it stands inside date arithmetic, not directly beside
                // a column.
                return QStringLiteral("SELECT n FROM days WHERE d >= ? AND d < ")
                    + d.dateAdd(Unit::Day, QStringLiteral("1"), d.dateTimeParameter())
                    + QStringLiteral(" ORDER BY n");
            },
            [](const QDatabaseDialect &d) {
                const QDateTime day(QDate(2026, 3, 10), QTime(0, 0));
                // The same day is bound twice, once for each positional marker.
                return QVariantList {d.dateTimeValue(day), d.dateTimeValue(day)};
            },
            {"1"}},
    };
    return table;
}

// Date-time columns come back as the back end's type; compare them as text.
QStringList normalised(QSqlDatabase db, const QString &statement, const QVariantList &values)
{
    QStringList result;
    for (const QString &row : rows(db, statement, values)) {
        QStringList columns = row.split(QLatin1Char('|'));
        for (QString &column : columns) {
            const QDateTime time = QDatabaseDialect::readDateTime(column);
            // The form "yyyy-MM-dd HH:mm:ss" has 19 characters. The length check keeps shorter
            // values, such as the 13 digits of an epoch time, from being rewritten if they happen
            // to parse as a date.
            if (column.size() >= 19 && time.isValid())
                column = time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        }
        result.append(columns.join(QLatin1Char('|')));
    }
    return result;
}

// Gives each test a fresh database and a connection of its own. The connection name is the same
// every time, so TearDown has to remove it before the next SetUp registers it again.
class DialectTest : public ::testing::TestWithParam<Backend>
{
protected:
    void SetUp() override
    {
        QString error;
        QDatabaseInfo info;
        // A failed ASSERT in SetUp makes the framework skip the test body, so no test runs without
        // a connection.
        ASSERT_TRUE(freshDatabase(GetParam(), m_dir.path(), &info, &error)) << error.toStdString();
        ASSERT_TRUE(openConnection(GetParam(), info, m_name, &error)) << error.toStdString();
    }
    void TearDown() override
    {
        {
            // The inner block destroys this handle before removeDatabase runs; Qt warns that a
            // connection is still in use while a handle to it exists. Passing false fetches the
            // connection without opening it.
            QSqlDatabase db = QSqlDatabase::database(m_name, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(m_name);
    }
    // Looks the connection up by name for each use, so the fixture holds no handle that would
    // outlive TearDown's removal.
    QSqlDatabase db() { return QSqlDatabase::database(m_name, false); }

    QTemporaryDir m_dir;
    const QString m_name = QStringLiteral("dialect");
};

} // namespace

TEST_P(DialectTest, EveryConstructGivesTheSameResultOnEachBackEnd)
{
    const QDatabaseDialect dialect = QDatabaseBackend::dialect(backendKind(GetParam()));
    for (const DialectCase &c : cases()) {
        SCOPED_TRACE(c.name);
        if (!c.setUp(db(), dialect))
            continue;
        const QString statement = c.query(dialect);
        const QVariantList values = c.values ? c.values(dialect) : QVariantList();
        if (c.expected.isEmpty()) { // the long values: compared by content, not as text
            QSqlQuery query(db());
            // ASSERT leaves the whole test here, because the reads below need a valid row.
            ASSERT_TRUE(query.exec(statement)) << query.lastError().text().toStdString();
            ASSERT_TRUE(query.next());
            EXPECT_EQ(query.value(0).toString(), QString(70000, QChar(0x0416)));
            const QByteArray bytes = query.value(1).toByteArray();
            // The size has to be right before the fixed positions below are read.
            ASSERT_EQ(bytes.size(), 70000);
            // Position 7 holds 7 * 7 = 49. The last byte is 69999 * 7 = 489993, of which the low
            // eight bits, 9, remain; it proves that the end was not cut off.
            EXPECT_EQ(bytes[7], char(49));
            EXPECT_EQ(bytes[69999], char(69999 * 7));
            continue;
        }
        // A mismatch is recorded along with the statement, and the remaining cases still run.
        EXPECT_EQ(normalised(db(), statement, values), c.expected) << statement.toStdString();
    }
}

TEST_P(DialectTest, ALongTextColumnReadThroughItsFormKeepsNullEmptyAndLongValues)
{
    const QDatabaseDialect d = QDatabaseBackend::dialect(backendKind(GetParam()));
    ASSERT_TRUE(exec(db(),
        d.createTableIfMissing(
            QStringLiteral("texts"), QStringLiteral("n INT, t ") + d.textMax())));
    // In order: a null, an empty text, a single character, and a text too long for a 16-bit
    // length. The index goes into n, so the rows can be read back in this order.
    const QList<QVariant> values {QVariant(QVariant::String), QString(""), QStringLiteral("a"),
        QString(70000, QChar(0x0416))};
    for (int i = 0; i < values.size(); ++i)
        ASSERT_TRUE(
            exec(db(), QStringLiteral("INSERT INTO texts (n, t) VALUES (?, ?)"), {i, values[i]}));
    QSqlQuery query(db());
    // The column is read through readTextMax and not by its bare name, since that form is what
    // must keep all four values intact.
    ASSERT_TRUE(query.exec(
        QStringLiteral("SELECT %1 FROM texts ORDER BY n").arg(d.readTextMax(QStringLiteral("t")))))
        << query.lastError().text().toStdString();
    for (const QVariant &value : values) {
        ASSERT_TRUE(query.next());
        // Both a null and an empty text convert to an empty string, so only this check tells them
        // apart.
        EXPECT_EQ(query.value(0).isNull(), value.isNull());
        EXPECT_EQ(query.value(0).toString(), value.toString());
    }
    EXPECT_FALSE(query.next());
}

TEST_P(DialectTest, BatchInsertWritesEveryRowInMultiRowStatements)
{
    const QDatabaseDialect d = QDatabaseBackend::dialect(backendKind(GetParam()));
    ASSERT_TRUE(exec(db(),
        d.createTableIfMissing(QStringLiteral("batch"),
            QStringLiteral("id ") + d.identityPrimaryKey() + QStringLiteral(", n INT, t ")
                + d.textMax())));
    // 7 statements of 3 rows each flush, then the 2 rows left by flush.
    QDatabaseBatchInsert insert(db(), QStringLiteral("batch"), {"n", "t"}, 3, 7);
    // Each statement takes 3 rows and 7 statements make a flush, so the 21st add writes the first
    // 21 rows and the last two stay buffered.
    for (int n = 0; n < 23; ++n)
        ASSERT_TRUE(insert.add({n, QStringLiteral("row %1").arg(n)}))
            << insert.lastError().toStdString();
    // Only flushed rows count as written, so two of the 23 are still absent here.
    EXPECT_EQ(insert.written(), 21);
    ASSERT_TRUE(insert.flush());
    EXPECT_EQ(insert.written(), 23);
    // The numbers 0 to 22 add up to 253. The highest id, 23, shows that each row got one id
    // without gaps. The highest text is "row 9" because texts compare character by character,
    // which puts "row 22" before it.
    EXPECT_EQ(rows(db(), "SELECT COUNT(*), SUM(n), MAX(id), MAX(t) FROM batch"),
        QStringList {"23|253|23|row 9"});
    // One value for two columns is refused, and the flush after it must report failure as well.
    EXPECT_FALSE(insert.add({1}));
    EXPECT_FALSE(insert.flush());
    // A row the table refuses rolls the whole flush back.
    ASSERT_TRUE(exec(
        db(), d.createTableIfMissing(QStringLiteral("strict"), QStringLiteral("n INT NOT NULL"))));
    // The limit here is 2 * 10 = 20 rows, so the four below stay buffered and nothing reaches the
    // table before the explicit flush.
    QDatabaseBatchInsert refused(db(), QStringLiteral("strict"), {"n"}, 2, 10);
    // The last value is a null integer. Each add still succeeds because the NOT NULL rule is
    // applied by the database, not by the buffer.
    for (const QVariant &n : {QVariant(1), QVariant(2), QVariant(3), QVariant(QVariant::Int)})
        EXPECT_TRUE(refused.add({n}));
    // The rows go out as (1, 2) and (3, null). The second statement fails, and the first must be
    // undone with it, which is why both the written count and the table end at 0.
    EXPECT_FALSE(refused.flush());
    EXPECT_FALSE(refused.lastError().isEmpty());
    EXPECT_EQ(refused.written(), 0);
    EXPECT_EQ(rows(db(), "SELECT COUNT(*) FROM strict"), QStringList {"0"});
}

// Runs each TEST_P above once per back end and labels the runs through backendName. SQL Server is
// not among them; its forms are compared as text below.
INSTANTIATE_TEST_SUITE_P(
    BackEnds, DialectTest, ::testing::Values(Backend::Sqlite, Backend::PostgreSql), backendName);

// Needs no connection, as it compares only the generated text, character for character.
TEST(DialectSqlServer, KeepsTheStatementsReferenceText)
{
    const QDatabaseDialect d(QDatabaseDialect::Kind::SqlServer);
    // Statement lists are joined with ";" so that an extra statement would show as well. Weekday
    // numbers rely on the session setup: DATEFIRST 1 makes Monday day 1. Truncation counts whole
    // units from date 0 and adds them back, which drops the smaller parts. Epoch times are divided
    // by 1000 first because DATEADD takes an int, too small for current milliseconds. MERGE must
    // end with its semicolon.
    const QList<QPair<QString, QString>> table {
        {d.identityPrimaryKey(), "BIGINT IDENTITY(1,1) PRIMARY KEY"},
        {d.textMax(), "NVARCHAR(MAX)"},
        {d.binaryMax(), "VARBINARY(MAX)"},
        {d.lastIdentityQuery("dvrEvents", "id"), "SELECT IDENT_CURRENT('dvrEvents');"},
        {d.identityInsertBegin("dvrEvents").join(";"), "SET IDENTITY_INSERT dvrEvents ON"},
        {d.identityInsertEnd("dvrEvents", "id").join(";"), "SET IDENTITY_INSERT dvrEvents OFF"},
        {d.insertReturningId("t", "a, b", ":a, :b", "id"),
            "INSERT INTO t (a, b) OUTPUT INSERTED.id VALUES (:a, :b)"},
        {"SELECT " + d.topClause(1) + "date FROM reportStatus" + d.limitClause(1),
            "SELECT TOP 1 date FROM reportStatus"},
        {d.quoteName("time"), "[time]"},
        {d.sessionSetup().join(";"), "SET DATEFIRST 1;"},
        {d.dateDiff(Unit::Day, "date", ":date"), "DATEDIFF(day, date, :date)"},
        {d.truncate(Unit::Hour, "date"), "DATEADD(hour, DATEDIFF(hour, 0, date), 0)"},
        {d.datePart(Unit::Weekday, "date"), "DATEPART(weekday, date)"},
        {d.dateAdd(Unit::Day, "1", "%date%"), "DATEADD(day, 1, %date%)"},
        {d.fromEpochMs("x"), "DATEADD(second, (x)/1000, '1970-01-01 00:00:00')"},
        {d.upsert("p", {"k", "v"}, {"k"}, {":k", ":v"}),
            "MERGE INTO p AS target USING (SELECT :k AS k, :v AS v) AS source ON (target.k = "
            "source.k) WHEN MATCHED THEN UPDATE SET v = source.v WHEN NOT MATCHED THEN INSERT (k, "
            "v) VALUES (source.k, source.v);"},
    };
    for (const auto &row : table)
        EXPECT_EQ(row.first, row.second);
}
