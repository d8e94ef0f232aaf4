// The windowed copy of a table into a second database, on SQLite files and
// on the test program's PostgreSQL server: values that the transfer must
// keep, a stop at every point it is asked, and a window that meets keys the
// target holds already.
#include "server/database/databasetablecopy.h"

#include "tests/support/server/database/databasetestsupport.h"

#include <QTemporaryDir>

#include <limits>

using namespace tolmarc::test;

namespace {

const QString kInsert = QStringLiteral("INSERT INTO items (id, t, name, note) VALUES (?, ?, ?, ?)");

class TableCopyTest : public ::testing::TestWithParam<Backend>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_dialect
            = QDatabaseDialect(GetParam() == Backend::Sqlite ? QDatabaseDialect::Kind::Sqlite
                                                             : QDatabaseDialect::Kind::PostgreSql);
        for (const QString &name : {QStringLiteral("copySource"), QStringLiteral("copyTarget")}) {
            QDatabaseInfo info;
            QString error;
            ASSERT_TRUE(freshDatabase(GetParam(), m_dir.path(), &info, &error))
                << error.toStdString();
            ASSERT_TRUE(openConnection(GetParam(), info, name, &error)) << error.toStdString();
            ASSERT_TRUE(exec(QSqlDatabase::database(name),
                m_dialect.createTableIfMissing(QStringLiteral("items"),
                    QStringLiteral("id ") + m_dialect.identityPrimaryKey()
                        + QStringLiteral(", t BIGINT, name VARCHAR(255), note ")
                        + m_dialect.textMax())));
        }
    }
    void TearDown() override
    {
        for (const QString &name : {QStringLiteral("copySource"), QStringLiteral("copyTarget")}) {
            QSqlDatabase::database(name).close();
            QSqlDatabase::removeDatabase(name);
        }
    }
    QSqlDatabase source() { return QSqlDatabase::database(QStringLiteral("copySource")); }
    QSqlDatabase target() { return QSqlDatabase::database(QStringLiteral("copyTarget")); }

    // Rows 1..count with t = id * 10.
    void fill(int count)
    {
        for (int id = 1; id <= count; ++id)
            ASSERT_TRUE(exec(source(), kInsert,
                {id, qint64(id) * 10, QStringLiteral("n%1").arg(id), QStringLiteral("x")}));
    }

    QDatabaseTableCopy::Spec spec(int window)
    {
        QDatabaseTableCopy::Spec s;
        s.table = QStringLiteral("items");
        s.columns = QStringList {"id", "t", "name", "note"};
        s.where = QStringLiteral("t BETWEEN ? AND ?");
        s.whereValues = {qint64(0), std::numeric_limits<qint64>::max()};
        s.batchRows = window;
        s.attachedBatchRows = window;
        return s;
    }

    QTemporaryDir m_dir;
    QDatabaseDialect m_dialect;
};

TEST_P(TableCopyTest, KeepsEveryValueAndCopiesOnlyTheSelectedRows)
{
    const QString awkward = QStringLiteral("a \"quoted\", {braced} (paren) \\ back'slash\n")
        + QChar(0xe9) + QChar(0x4e2d);
    ASSERT_TRUE(exec(source(), kInsert,
        {1, std::numeric_limits<qint64>::max(), awkward, QVariant(QVariant::String)}));
    ASSERT_TRUE(exec(source(), kInsert, {2, qint64(-1), QStringLiteral("outside"), QString("")}));
    ASSERT_TRUE(exec(source(), kInsert, {7, qint64(0), QString(""), QStringLiteral("NULL")}));
    QDatabaseTableCopy copy(source(), target(), m_dialect, spec(2));
    QList<qint64> progress;
    copy.setProgress([&](qint64 copied) { progress.append(copied); });
    ASSERT_TRUE(copy.run()) << copy.lastError().toStdString();
    EXPECT_EQ(copy.copied(), 2);
    EXPECT_EQ(progress, (QList<qint64> {1, 1, 1, 2})); // windows [1,3) [3,5) [5,7) [7,9)
    QSqlQuery read(target());
    ASSERT_TRUE(read.exec(QStringLiteral("SELECT id, t, name, note FROM items ORDER BY id")));
    ASSERT_TRUE(read.next());
    EXPECT_EQ(read.value(0).toLongLong(), 1);
    EXPECT_EQ(read.value(1).toLongLong(), std::numeric_limits<qint64>::max());
    EXPECT_EQ(read.value(2).toString(), awkward);
    EXPECT_TRUE(read.value(3).isNull());
    ASSERT_TRUE(read.next());
    EXPECT_EQ(read.value(0).toLongLong(), 7);
    EXPECT_EQ(read.value(2).toString(), "");
    EXPECT_EQ(read.value(3).toString(), "NULL");
    EXPECT_FALSE(read.next());
}

// Whichever check the stop answers, the target holds whole windows only: the
// ones committed before it, never part of the one it stopped, also while
// later windows are being written on other connections.
TEST_P(TableCopyTest, AStopAtAnyPointLeavesOnlyWholeWindows)
{
    fill(25);
    for (int writers : {0, 2}) {
        for (int stopAt = 1; stopAt <= 12; ++stopAt) {
            SCOPED_TRACE(
                QStringLiteral("%1 writers, stop at %2").arg(writers).arg(stopAt).toStdString());
            ASSERT_TRUE(exec(target(), QStringLiteral("DELETE FROM items")));
            QDatabaseTableCopy::Spec s = spec(10);
            s.writeConnections = writers;
            QDatabaseTableCopy copy(source(), target(), m_dialect, s);
            int checks = 0;
            copy.setStopCheck([&] { return ++checks >= stopAt; });
            const bool finished = copy.run();
            EXPECT_EQ(finished, !copy.stopped());
            const qint64 copied = copy.copied();
            EXPECT_EQ(copied % 10, finished ? 5 : 0);
            EXPECT_EQ(
                rows(target(), QStringLiteral("SELECT COUNT(*), COALESCE(MAX(id), 0) FROM items")),
                (QStringList {QStringLiteral("%1|%1").arg(copied)}));
        }
    }
}

// A key that the target holds already fails its window's statement: that
// window is copied again row by row, the one row skipped and logged; the
// windows after it, written meanwhile on other connections, are kept.
TEST_P(TableCopyTest, AWindowThatMeetsAKeyHeldAlreadyCopiesTheOtherRows)
{
    fill(45);
    for (int writers : {0, 2}) {
        SCOPED_TRACE(writers);
        ASSERT_TRUE(exec(target(), QStringLiteral("DELETE FROM items")));
        ASSERT_TRUE(exec(target(), kInsert, {14, qint64(1), QStringLiteral("kept"), QString("y")}));
        QDatabaseTableCopy::Spec s = spec(10);
        s.writeConnections = writers;
        QDatabaseTableCopy copy(source(), target(), m_dialect, s);
        int errors = 0;
        copy.setErrorLog([&](const QSqlQuery &) { ++errors; });
        QList<qint64> progress;
        copy.setProgress([&](qint64 copied) { progress.append(copied); });
        ASSERT_TRUE(copy.run()) << copy.lastError().toStdString();
        EXPECT_EQ(copy.spread(), GetParam() == Backend::PostgreSql && writers > 0);
        EXPECT_EQ(copy.copied(), 44);
        EXPECT_EQ(progress, (QList<qint64> {10, 19, 29, 39, 44}));
        EXPECT_EQ(errors, 2); // the window's statement, then the row
        EXPECT_EQ(rows(target(), QStringLiteral("SELECT COUNT(*), MIN(id), MAX(id) FROM items")),
            (QStringList {"45|1|45"}));
        EXPECT_EQ(rows(target(), QStringLiteral("SELECT name FROM items WHERE id = 14")),
            (QStringList {"kept"}));
    }
}

} // namespace

INSTANTIATE_TEST_SUITE_P(
    BackEnds, TableCopyTest, ::testing::Values(Backend::Sqlite, Backend::PostgreSql), backendName);
