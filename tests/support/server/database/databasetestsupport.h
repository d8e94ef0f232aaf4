#pragma once

// What the database tests share: a fresh database on either back end, opened
// through the manager's own connection strings, and statements run with
// bound values.

#include "server/database/databasebackend.h"

#include "messages/database_messages/databasemessages.h"
#include "messages/database_messages/databaserecords.h"

#include "tests/support/framework/objectcommand.h"
#include "tests/support/server/database/testdatabases.h"

#include <QDir>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariantList>

#include <gtest/gtest.h>

#include <ostream>

namespace tolmarc::test {

enum class Backend { Sqlite, PostgreSql };

inline void PrintTo(Backend backend, std::ostream *out)
{
    *out << (backend == Backend::Sqlite ? "SQLite" : "PostgreSQL");
}

inline const char *backendName(const ::testing::TestParamInfo<Backend> &info)
{
    return info.param == Backend::Sqlite ? "Sqlite" : "PostgreSql";
}

inline qint32 backendKind(Backend backend)
{
    return backend == Backend::Sqlite ? QDatabaseBackend::Sqlite : QDatabaseBackend::PostgreSql;
}

// The parameters of a fresh database: for SQLite a new folder inside parent,
// for PostgreSQL a new database on the program's server.
inline bool freshDatabase(
    Backend backend, const QString &parent, QDatabaseInfo *info, QString *error)
{
    *info = QDatabaseInfo();
    if (backend == Backend::Sqlite) {
        static int folders = 0;
        info->name = parent + QStringLiteral("/db%1").arg(++folders);
        return true;
    }
    PostgresServer *server = PostgresServer::shared(error);
    if (!server)
        return false;
    info->name = server->createDatabase(error);
    info->host = QString::fromLatin1(PostgresServer::kHost);
    info->port = server->port();
    info->user = QString::fromLatin1(PostgresServer::kUser);
    return !info->name.isEmpty();
}

// Points the database manager of a running application at a fresh database
// of the back end. The manager's own SQLite file under the settings root is
// fresh already, so only PostgreSQL needs a database of its own.
inline ::testing::AssertionResult useFreshDatabase(
    QApp &app, Backend backend, const QString &parent, QDatabaseInfo *used = nullptr)
{
    if (backend == Backend::Sqlite)
        return ::testing::AssertionSuccess();
    QDatabaseInfo info;
    QString error;
    if (!freshDatabase(backend, parent, &info, &error))
        return ::testing::AssertionFailure() << error.toStdString();
    const auto set = runObjectCommand<QDbSetDatabase>(app,
        QStringLiteral("object.database..tolmarc"), [&](QSetDatabaseRequest &r) { r.info = info; });
    if (!set || !set->isFinished() || !set->responseRecord().result)
        return ::testing::AssertionFailure() << "DbSetDatabase failed";
    if (used)
        *used = info;
    return ::testing::AssertionSuccess();
}

// Opens a connection of that name to the database; the caller removes it.
inline bool openConnection(
    Backend backend, const QDatabaseInfo &info, const QString &name, QString *error)
{
    QString text;
    const QCoreResult built = QDatabaseBackend::connectionString(backendKind(backend), info, &text);
    if (!built) {
        *error = built.text();
        return false;
    }
    if (backend == Backend::Sqlite)
        QDir().mkpath(info.name);
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QODBC3"), name);
    db.setDatabaseName(text);
    if (!db.open()) {
        *error = db.lastError().text();
        return false;
    }
    return true;
}

// Runs a statement with bound values; fails the test with the driver's text.
inline bool exec(QSqlDatabase db, const QString &statement, const QVariantList &values = {})
{
    QSqlQuery query(db);
    if (!query.prepare(statement)) {
        ADD_FAILURE() << statement.toStdString() << ": " << query.lastError().text().toStdString();
        return false;
    }
    for (const QVariant &value : values)
        query.addBindValue(value);
    if (!query.exec()) {
        ADD_FAILURE() << statement.toStdString() << ": " << query.lastError().text().toStdString();
        return false;
    }
    return true;
}

// The rows of a query, each as its columns' texts joined by "|".
inline QStringList rows(QSqlDatabase db, const QString &statement, const QVariantList &values = {})
{
    QStringList result;
    QSqlQuery query(db);
    if (!query.prepare(statement)) {
        ADD_FAILURE() << statement.toStdString() << ": " << query.lastError().text().toStdString();
        return result;
    }
    for (const QVariant &value : values)
        query.addBindValue(value);
    if (!query.exec()) {
        ADD_FAILURE() << statement.toStdString() << ": " << query.lastError().text().toStdString();
        return result;
    }
    while (query.next()) {
        QStringList columns;
        for (int i = 0; i < query.record().count(); ++i)
            columns.append(query.value(i).toString());
        result.append(columns.join(QLatin1Char('|')));
    }
    return result;
}

} // namespace tolmarc::test
