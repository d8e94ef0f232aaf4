/*
 * Reads the event database below a server's home folder through one named, read-only connection
 * that is opened and closed again for each query. The file is looked up once, in the constructor,
 * so the server must have created it by then.
 */
#include "tests/support/client/window/serverdatabase.h"

#include <QDirIterator>
#include <QSqlDatabase>
#include <QSqlQuery>

namespace tolmarc::test {

namespace {

const QString kName = QStringLiteral("serverDatabase");

} // namespace

ServerDatabase::ServerDatabase(const QString &home)
{
    QDirIterator files(home, {"eventDatabase.sqlite"}, QDir::Files, QDirIterator::Subdirectories);
    if (files.hasNext())
        m_file = files.next();
}

ServerDatabase::~ServerDatabase()
{
    QSqlDatabase::removeDatabase(kName);
}

QVariantList ServerDatabase::column(const QString &statement) const
{
    QVariantList values;
    {
        QSqlDatabase db = QSqlDatabase::contains(kName)
            ? QSqlDatabase::database(kName)
            : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), kName);
        // The file and options take effect only on opening, which is why each call closes the
        // connection at its end.
        db.setDatabaseName(m_file);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=5000"));
        // A failed open gives an empty list, just as a statement without rows does.
        if (!db.isOpen() && !db.open())
            return values;
        QSqlQuery query(db);
        if (query.exec(statement))
            while (query.next())
                values.append(query.value(0));
        db.close();
    }
    return values;
}

} // namespace tolmarc::test
