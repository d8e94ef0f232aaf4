/*
 * Turns database parameters into ODBC connection strings and decides whether a folder lies within
 * given roots. connectionString refuses unsupported kinds and control characters, has
 * filterOptions rewrite the connect options, and then assembles the PostgreSQL or the SQLite form.
 * The path check resolves both sides to real paths before it compares them. No state is kept
 * between calls apart from the constant option lists.
 */
#include "server/database/databasebackend.h"

#include "messages/database_messages/databaserecords.h"

#include <QDir>
#include <QFileInfo>

namespace QDatabaseBackend {

namespace {

// Connect options each driver may take from outside. Left out on purpose:
// the SQLite driver's LoadExt (loads a library) and psqlODBC's ConnSettings
// (runs SQL at connect) and pqopt (any libpq option, key files included).
const QStringList &allowedOptions(qint32 kind)
{
    // The spelling in these lists is what filterOptions writes, whatever case the caller used.
    static const QStringList postgres {QStringLiteral("SSLmode"), QStringLiteral("ReadOnly"),
        QStringLiteral("UseDeclareFetch"), QStringLiteral("Fetch"),
        QStringLiteral("MaxVarcharSize"), QStringLiteral("MaxLongVarcharSize"),
        QStringLiteral("TextAsLongVarchar"), QStringLiteral("UnknownsAsLongVarchar"),
        QStringLiteral("BoolsAsChar"), QStringLiteral("UseServerSidePrepare"),
        QStringLiteral("KeepaliveTime"), QStringLiteral("KeepaliveInterval")};
    static const QStringList sqlite {QStringLiteral("Timeout"), QStringLiteral("StepAPI"),
        QStringLiteral("SyncPragma"), QStringLiteral("NoTXN"), QStringLiteral("ShortNames"),
        QStringLiteral("LongNames"), QStringLiteral("NoCreat"), QStringLiteral("NoWCHAR"),
        QStringLiteral("FKSupport"), QStringLiteral("JournalMode"), QStringLiteral("BigInt"),
        QStringLiteral("JDConv")};
    // Static because a reference is returned. An empty list means that every key is refused for
    // such a kind.
    static const QStringList none;
    switch (kind) {
    case PostgreSql:
        return postgres;
    case Sqlite:
        return sqlite;
    default:
        return none;
    }
}

bool hasControlCharacter(const QString &value)
{
    for (const QChar c : value)
        if (c.category() == QChar::Other_Control)
            return true;
    return false;
}

bool hasSeparator(const QString &value)
{
    return value.contains(QLatin1Char(';')) || value.contains(QLatin1Char('{'))
        || value.contains(QLatin1Char('}'));
}

// A value of a psqlODBC connection string: plain while it holds no ";" and
// no brace, else in braces with every "}" doubled, as ODBC's connection
// string grammar escapes it (unixODBC and psqlODBC both read it so).
QString postgresValue(const QString &value)
{
    // Outer blanks call for braces too. For example, a}b;c becomes {a}}b;c}, while an empty value
    // stays plain.
    if (!hasSeparator(value) && value.trimmed() == value)
        return value;
    return QLatin1Char('{') + QString(value).replace(QLatin1Char('}'), QStringLiteral("}}"))
        + QLatin1Char('}');
}

// Option values are short settings: letters, digits and a few signs.
bool isOptionValue(const QString &value)
{
    // An empty value passes this loop, so filterOptions tests for it separately.
    for (const QChar c : value)
        if (!(c.isLetterOrNumber() || c == QLatin1Char('-') || c == QLatin1Char('_')
                || c == QLatin1Char('.')))
            return false;
    return true;
}

// The path with every existing part resolved, the missing rest appended.
QString resolvedPath(const QString &path)
{
    QString existing = QDir::cleanPath(path);
    QStringList rest;
    // Moves missing names from the end of the path into rest. For /data/new/db where only /data
    // exists, rest becomes "new", "db" and existing ends as /data; the loop further down puts
    // /new/db back behind the canonical path.
    while (!existing.isEmpty() && !QFileInfo::exists(existing)) {
        const int slash = existing.lastIndexOf(QLatin1Char('/'));
        if (slash < 0)
            return QString();
        rest.prepend(existing.mid(slash + 1));
        // For a name directly below the root, left(0) would give an empty string, so "/" is kept.
        existing = slash == 0 ? QStringLiteral("/") : existing.left(slash);
    }
    QString canonical = QFileInfo(existing).canonicalFilePath();
    // canonicalFilePath is empty for a path that does not exist, for instance when it vanished
    // after the check above.
    if (canonical.isEmpty())
        return QString();
    for (const QString &part : qAsConst(rest))
        canonical
            += (canonical.endsWith(QLatin1Char('/')) ? QString() : QStringLiteral("/")) + part;
    return canonical;
}

} // namespace

QString driverName(qint32 kind)
{
    // All kinds share Qt's ODBC driver; the DRIVER part of the connection string picks the
    // database.
    return isKnownKind(kind) ? QStringLiteral("QODBC3") : QString();
}

bool isFileBased(qint32 kind)
{
    // True for unknown kinds as well, such as 9; isKnownKind has to tell those apart.
    return kind != PostgreSql;
}

bool isKnownKind(qint32 kind)
{
    // Relies on the enum values being contiguous from 0 to 3.
    return kind >= PostgreSql && kind <= AccessAccdb;
}

QDatabaseDialect dialect(qint32 kind)
{
    return QDatabaseDialect(
        kind == PostgreSql ? QDatabaseDialect::Kind::PostgreSql : QDatabaseDialect::Kind::Sqlite);
}

QString sqliteFile(const QString &folder)
{
    return QDir::cleanPath(folder) + QStringLiteral("/eventDatabase.sqlite");
}

QCoreResult filterOptions(qint32 kind, const QString &options, QString *out)
{
    // When a later option fails, *out still holds the options accepted before it, so it counts
    // only on success.
    out->clear();
    const QStringList &allowed = allowedOptions(kind);
    const QStringList parts = options.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (const QString &rawPart : parts) {
        const QString part = rawPart.trimmed();
        if (part.isEmpty())
            continue;
        // Only the first "=" splits. A second one lands in the value, where isOptionValue refuses
        // it. " sslmode = require " comes out as "SSLmode=require;".
        const int equals = part.indexOf(QLatin1Char('='));
        const QString key = (equals < 0 ? part : part.left(equals)).trimmed();
        const QString value = equals < 0 ? QString() : part.mid(equals + 1).trimmed();
        int index = -1;
        for (int i = 0; i < allowed.size(); ++i)
            if (allowed[i].compare(key, Qt::CaseInsensitive) == 0)
                index = i;
        if (index < 0)
            return QCoreResult::failure(
                5, QStringLiteral("Connection option not allowed: %1").arg(key));
        if (equals < 0 || value.isEmpty() || !isOptionValue(value))
            return QCoreResult::failure(
                5, QStringLiteral("Connection option with an invalid value: %1").arg(key));
        *out += allowed[index] + QLatin1Char('=') + value + QLatin1Char(';');
    }
    return QCoreResult::success();
}

QCoreResult connectionString(qint32 kind, const QDatabaseInfo &info, QString *out)
{
    out->clear();
    // Has to be tested apart from isKnownKind, which accepts the Access kinds.
    if (kind == AccessMdb || kind == AccessAccdb)
        return QCoreResult::failure(2, QStringLiteral("MS Access database open error"));
    if (!isKnownKind(kind))
        return QCoreResult::failure(2, QStringLiteral("Unknown database kind %1").arg(kind));
    // The options are not in this list because filterOptions admits only listed keys and
    // restricted values.
    for (const QString *value : {&info.name, &info.host, &info.user, &info.password})
        if (hasControlCharacter(*value))
            return QCoreResult::failure(
                5, QStringLiteral("Connection parameters must not hold control characters"));
    // Collected in a local string, so that *out stays empty when an option is refused.
    QString options;
    const QCoreResult filtered = filterOptions(kind, info.options, &options);
    if (!filtered)
        return filtered;
    if (kind == PostgreSql) {
        QString text
            = QStringLiteral("DRIVER={PostgreSQL Unicode};SERVER=%1;PORT=%2;DATABASE=%3;")
                  .arg(info.host.isEmpty() ? QStringLiteral("127.0.0.1") : postgresValue(info.host))
                  .arg(info.port > 0 ? info.port : 5432)
                  .arg(postgresValue(info.name));
        if (!info.user.isEmpty())
            text += QStringLiteral("UID=") + postgresValue(info.user) + QLatin1Char(';');
        if (!info.password.isEmpty())
            text += QStringLiteral("PWD=") + postgresValue(info.password) + QLatin1Char(';');
        *out = text + options;
        return QCoreResult::success();
    }
    // A relative folder would depend on the working directory of the process.
    if (!QDir::isAbsolutePath(info.name))
        return QCoreResult::failure(
            2, QStringLiteral("The database folder must be an absolute path: %1").arg(info.name));
    // The SQLite driver reads its file name up to the next ";" and knows no
    // braces.
    if (hasSeparator(info.name))
        return QCoreResult::failure(5,
            QStringLiteral("The SQLite database folder must not hold ';', '{' or '}': %1")
                .arg(info.name));
    *out = QStringLiteral("DRIVER={SQLite3};DATABASE=%1;").arg(sqliteFile(info.name)) + options;
    return QCoreResult::success();
}

bool isBelowRoots(const QString &path, const QStringList &roots)
{
    if (path.isEmpty() || !QDir::isAbsolutePath(path))
        return false;
    const QString resolved = resolvedPath(path);
    if (resolved.isEmpty())
        return false;
    for (const QString &root : roots) {
        // An unusable root is skipped and the others still count; with no usable root the answer
        // is false.
        if (root.isEmpty() || !QDir::isAbsolutePath(root))
            continue;
        // Resolved in the same way as the path, so a root that is itself a symbolic link still
        // matches.
        const QString base = resolvedPath(root);
        if (base.isEmpty())
            continue;
        // The slash keeps names apart that merely begin alike: the root /data covers /data/db but
        // not /database. The root "/" ends in one already.
        if (resolved == base
            || resolved.startsWith(
                base.endsWith(QLatin1Char('/')) ? base : base + QLatin1Char('/')))
            return true;
    }
    return false;
}

} // namespace QDatabaseBackend
