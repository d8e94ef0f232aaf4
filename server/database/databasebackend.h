#pragma once

// The back ends of the database manager and how a set of connection
// parameters becomes an ODBC connection string for each.
//
// Kinds (the option "database.kind"):
//   0  PostgreSQL through psqlODBC; name is the database on the server.
//   1  an SQLite file through the SQLite3 ODBC driver (the default); name is
//      the absolute path of the database folder.
//   2, 3  Access files of older installations: no driver here.
//
// Connection strings are built from parts that the caller cannot widen. A
// PostgreSQL value holding ";" or a brace (a password "Tolm;pw") is carried
// in braces with each "}" doubled, as ODBC escapes it; the SQLite driver
// reads its file name up to the next ";" and knows no braces, so a database
// folder holding ";" or a brace is refused. A control character is refused
// everywhere. The connect options pass an allow-list of keys per driver (the
// SQLite driver, for example, could otherwise load a library) with short
// values of letters, digits, "-", "_" and ".".

#include "core/coreresult.h"
#include "server/database/databasedialect.h"

#include <QString>
#include <QStringList>

struct QDatabaseInfo;

namespace QDatabaseBackend {

enum Kind : qint32 { PostgreSql = 0, Sqlite = 1, AccessMdb = 2, AccessAccdb = 3 };

// "QODBC3" for the kinds 0 to 3, empty otherwise.
QString driverName(qint32 kind);
bool isFileBased(qint32 kind);
bool isKnownKind(qint32 kind);
QDatabaseDialect dialect(qint32 kind);

// The SQLite file inside a database folder.
QString sqliteFile(const QString &folder);

// The connection string of the parameters for a kind, or the reason it
// cannot be built ("MS Access database open error" for the Access kinds).
QCoreResult connectionString(qint32 kind, const QDatabaseInfo &info, QString *out);

// "key=value;..." rewritten for the keys the kind's driver allows (compared
// without case, written as the driver spells them); an unknown key or an
// invalid value fails with the offending key in the text.
QCoreResult filterOptions(qint32 kind, const QString &options, QString *out);

// Whether path (absolute; the folder need not exist) lies at or below one of
// the roots, after resolving "..", "." and symbolic links of the parts that
// exist.
bool isBelowRoots(const QString &path, const QStringList &roots);

} // namespace QDatabaseBackend
