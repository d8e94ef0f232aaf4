// Connection strings from outside parameters: the options allow-list, values
// that could widen the string, and folders confined to the allowed roots.

#include "server/database/databasebackend.h"

#include "messages/database_messages/databaserecords.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace QDatabaseBackend;

// Each row runs filterOptions once for one back end. The allow-list depends on the kind: Timeout
// passes for Sqlite but is refused for PostgreSql and AccessMdb.
TEST(DatabaseOptions, PassOnlyAllowedKeysWithPlainValues)
{
    struct Row
    {
        qint32 kind;
        const char *options;
        bool ok;
        const char *filtered; // or the start of the refusal
    };
    // In the second row the blanks around keys and values go, the empty piece between the two
    // semicolons is skipped, and each key comes back in its listed spelling with a closing
    // semicolon. One refused key refuses the whole string, even after a good one, and the refusal
    // quotes the key as it was given.
    const Row table[] {
        {Sqlite, "", true, ""},
        {Sqlite, " timeout = 1000 ;; syncpragma=NORMAL", true, "Timeout=1000;SyncPragma=NORMAL;"},
        {Sqlite, "LoadExt=/tmp/evil.so", false, "Connection option not allowed: LoadExt"},
        {Sqlite, "Timeout=1000;LOADEXT=x", false, "Connection option not allowed: LOADEXT"},
        {Sqlite, "Timeout", false, "Connection option with an invalid value: Timeout"},
        {Sqlite, "Timeout={1000}", false, "Connection option with an invalid value: Timeout"},
        {Sqlite, "JournalMode=WAL x", false, "Connection option with an invalid value"},
        {PostgreSql, "sslmode=require;ReadOnly=1", true, "SSLmode=require;ReadOnly=1;"},
        {PostgreSql, "ConnSettings=DROP TABLE x", false, "Connection option not allowed"},
        {PostgreSql, "pqopt=sslkey=/etc/shadow", false, "Connection option not allowed"},
        {PostgreSql, "Timeout=5", false, "Connection option not allowed: Timeout"},
        {AccessMdb, "Timeout=5", false, "Connection option not allowed"},
    };
    for (const Row &row : table) {
        // Names the row in a failure, since the EXPECT checks let the loop run on to the next one.
        SCOPED_TRACE(row.options);
        QString out;
        const QCoreResult result = filterOptions(row.kind, QString::fromLatin1(row.options), &out);
        EXPECT_EQ(result.ok(), row.ok);
        // Branches on the expected outcome, so a row with the wrong result also shows its text.
        // Refusals are compared by their start because some rows give only the common part of the
        // message.
        if (row.ok)
            EXPECT_EQ(out, QString::fromLatin1(row.filtered));
        else
            EXPECT_TRUE(result.text().startsWith(QString::fromLatin1(row.filtered)))
                << result.text().toStdString();
    }
}

TEST(DatabaseConnectionString, BuildsEachKindAndRefusesValuesThatWidenIt)
{
    // Takes its arguments in the order name, host, user, password, port, options, which is not
    // their order in the finished string.
    auto info = [](const char *name, const char *host, const char *user, const char *password,
                    qint32 port, const char *options) {
        QDatabaseInfo i;
        i.name = QString::fromUtf8(name);
        i.host = QString::fromUtf8(host);
        i.user = QString::fromUtf8(user);
        i.password = QString::fromUtf8(password);
        i.port = port;
        i.options = QString::fromUtf8(options);
        return i;
    };
    struct Row
    {
        qint32 kind;
        QDatabaseInfo info;
        const char *expected; // empty: refused
        const char *refusal;
    };
    const Row table[] {
        {Sqlite, info("/srv/db", "", "", "", 0, "Timeout=9"),
            "DRIVER={SQLite3};DATABASE=/srv/db/eventDatabase.sqlite;Timeout=9;", ""},
        {Sqlite, info("db", "", "", "", 0, ""), "", "The database folder must be an absolute path"},
        {Sqlite, info("/srv/db;LoadExt=/x.so", "", "", "", 0, ""), "",
            "The SQLite database folder must not hold"},
        {Sqlite, info("/srv/d{b}", "", "", "", 0, ""), "",
            "The SQLite database folder must not hold"},
        {PostgreSql, info("events", "db.local", "tm", "p=w", 5433, ""),
            "DRIVER={PostgreSQL Unicode};SERVER=db.local;PORT=5433;DATABASE=events;UID=tm;PWD=p=w;",
            ""},
        {PostgreSql, info("events", "", "", "", 0, ""),
            "DRIVER={PostgreSQL Unicode};SERVER=127.0.0.1;PORT=5432;DATABASE=events;", ""},
        // A value holding ";" or braces stays one value: in braces, "}" doubled.
        {PostgreSql, info("events", "h", "u", "x;ConnSettings=DROP", 0, ""),
            "DRIVER={PostgreSQL Unicode};SERVER=h;PORT=5432;DATABASE=events;UID=u;"
            "PWD={x;ConnSettings=DROP};",
            ""},
        {PostgreSql, info("ev{1}", "h}", "u;", "}", 0, ""),
            "DRIVER={PostgreSQL Unicode};SERVER={h}}};PORT=5432;DATABASE={ev{1}}};UID={u;};"
            "PWD={}}};",
            ""},
        {PostgreSql, info("events", "h", "u", " pw ", 0, ""),
            "DRIVER={PostgreSQL Unicode};SERVER=h;PORT=5432;DATABASE=events;UID=u;PWD={ pw };", ""},
        {PostgreSql, info("events", "h", "u\n", "", 0, ""), "",
            "Connection parameters must not hold control characters"},
        {AccessMdb, info("/srv/db", "", "", "", 0, ""), "", "MS Access database open error"},
        {AccessAccdb, info("/srv/db", "", "", "", 0, ""), "", "MS Access database open error"},
    };
    for (const Row &row : table) {
        SCOPED_TRACE(row.info.name.toStdString() + " " + row.info.password.toStdString());
        QString out;
        const QCoreResult result = connectionString(row.kind, row.info, &out);
        // Tests the first character: an empty expected text marks a row that must be refused.
        if (*row.expected) {
            EXPECT_TRUE(result.ok()) << result.text().toStdString();
            EXPECT_EQ(out, QString::fromUtf8(row.expected));
        } else {
            EXPECT_FALSE(result.ok());
            // A refusal must leave the output untouched, so that no half-built string can be used
            // to connect.
            EXPECT_TRUE(out.isEmpty());
            EXPECT_TRUE(result.text().startsWith(QString::fromLatin1(row.refusal)))
                << result.text().toStdString();
        }
    }
}

TEST(DatabasePaths, LieBelowAnAllowedRootAfterResolvingDotsAndLinks)
{
    // Real folders are needed because links can only be resolved against the file system.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString root = dir.filePath("settings");
    const QString other = dir.filePath("other");
    ASSERT_TRUE(QDir().mkpath(root + "/existing"));
    ASSERT_TRUE(QDir().mkpath(other));
    // The link's own path starts with the root, but its target is the sibling folder, so a
    // comparison of plain text would wrongly accept it.
    ASSERT_TRUE(QFile::link(other, root + "/escape"));
    struct Row
    {
        QString path;
        bool below;
    };
    // The root counts as below itself, and "new" is never created, so paths that do not exist yet
    // must be judged too.
    const Row table[] {
        {root, true},
        {root + "/existing", true},
        {root + "/new/deeper", true},
        {root + "/existing/../new", true},
        {root + "/../other", false},
        {root + "/escape", false}, // a link out of the root
        {root + "/escape/new", false},
        {root + "x", false}, // a sibling whose name starts like the root
        {other, false},
        {"relative/path", false},
        {"", false},
    };
    for (const Row &row : table) {
        SCOPED_TRACE(row.path.toStdString());
        EXPECT_EQ(isBelowRoots(row.path, {root}), row.below);
    }
    // With several roots, lying below one of them is enough.
    EXPECT_TRUE(isBelowRoots(other + "/db", {root, other}));
    // An empty or relative root must match nothing; taken as a plain prefix, the empty one would
    // admit every path.
    EXPECT_FALSE(isBelowRoots(other + "/db", {root, "", "relative"}));
}
