/*
 * Turns account listings into group and user records, keeping those marked as not local and with
 * the status OK. Two text formats are parsed, blocks of Key=value lines and colon-separated getent
 * lines, and the reader itself uses the second. A read runs the program for the whole database and
 * again with "-s files" for the local names, then leaves out the entries whose names are in both.
 * Records and an error can come together, so callers have to look at the error even when a list is
 * filled.
 */
#include "server/accounts/wmicreader.h"

#include <QHash>
#include <QProcess>

#include <initializer_list>

const QString QWmicReader::kTimedOut = QStringLiteral("Command timed out !");

namespace {

const QString kFalse = QStringLiteral("FALSE");
const QString kTrue = QStringLiteral("TRUE");
const QString kOk = QStringLiteral("OK");

// Both comparisons are exact. A key missing from a record yields an empty string, so a record
// without LocalAccount or Status is dropped.
bool keep(const QString &localAccount, const QString &status)
{
    return localAccount == kFalse && status == kOk;
}

// The values of the recognised keys of every record; a line takes the first
// key it begins with.
QList<QHash<QString, QString>> wmicRecords(
    const QString &output, std::initializer_list<const char *> keys)
{
    QList<QHash<QString, QString>> records;
    // A line ends in "\r\r\n" and a blank line is another "\r\r\n", so two in a row mark the end
    // of a record.
    const QStringList parts
        = output.split(QStringLiteral("\r\r\n\r\r\n"), Qt::SkipEmptyParts, Qt::CaseSensitive);
    for (const QString &part : parts) {
        QHash<QString, QString> values;
        // Splitting at "\r\n" leaves one "\r" on each line, which trimmed() below removes from the
        // value.
        for (const QString &line : part.split(QStringLiteral("\r\n"))) {
            for (const char *key : keys) {
                // The '=' belongs to the prefix, so that "SID" doesn't match the line "SIDType=2".
                const QString prefix = QLatin1String(key) + QLatin1Char('=');
                if (line.startsWith(prefix, Qt::CaseSensitive)) {
                    // If a key occurs twice in a record, the later value replaces the earlier one.
                    values.insert(QLatin1String(key), line.mid(prefix.size()).trimmed());
                    break;
                }
            }
        }
        records.append(values);
    }
    return records;
}

// "DOMAIN\name" and "name@domain" into (name, domain).
void splitQualified(const QString &account, QString *name, QString *domain)
{
    // The backslash is tried first, so "CORP\a@b" gives the name "a@b" in CORP. The last '@'
    // splits, so "a@b@corp" gives "a@b" in corp. A separator in the first position doesn't count,
    // and the account then stays whole unless the other one splits it.
    const int backslash = account.indexOf(QLatin1Char('\\'));
    const int at = account.lastIndexOf(QLatin1Char('@'));
    if (backslash > 0) {
        *domain = account.left(backslash);
        *name = account.mid(backslash + 1);
    } else if (at > 0) {
        *name = account.left(at);
        *domain = account.mid(at + 1);
    } else {
        *name = account;
        domain->clear();
    }
}

// The lines of getent output split into fields; lines with fewer than
// fields fields or without a name are left out.
QList<QStringList> getentEntries(const QString &output, int fields)
{
    QList<QStringList> entries;
    for (const QString &line : output.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        // Empty fields are kept, so the positions the callers read by index don't shift.
        const QStringList entry = line.split(QLatin1Char(':'));
        if (entry.size() >= fields && !entry.first().isEmpty())
            entries.append(entry);
    }
    return entries;
}

} // namespace

QList<QWmicGroup> qWmicParseGroups(const QString &output)
{
    QList<QWmicGroup> groups;
    const auto records = wmicRecords(output,
        {"Description", "Domain", "InstallDate", "LocalAccount", "Name", "SID", "SIDType",
            "Status"});
    for (const auto &values : records) {
        QWmicGroup group;
        group.name = values.value(QStringLiteral("Name"));
        group.description = values.value(QStringLiteral("Description"));
        group.domain = values.value(QStringLiteral("Domain"));
        group.localAccount = values.value(QStringLiteral("LocalAccount"));
        group.sid = values.value(QStringLiteral("SID"));
        group.status = values.value(QStringLiteral("Status"));
        if (keep(group.localAccount, group.status))
            groups.append(group);
    }
    return groups;
}

QList<QWmicUser> qWmicParseUsers(const QString &output)
{
    QList<QWmicUser> users;
    const auto records = wmicRecords(output,
        {"AccountType", "Description", "Disabled", "Domain", "FullName", "InstallDate",
            "LocalAccount", "Lockout", "Name", "PasswordChangeable", "PasswordExpires",
            "PasswordRequired", "SID", "SIDType", "Status"});
    for (const auto &values : records) {
        QWmicUser user;
        user.name = values.value(QStringLiteral("Name"));
        user.description = values.value(QStringLiteral("Description"));
        user.domain = values.value(QStringLiteral("Domain"));
        user.fullName = values.value(QStringLiteral("FullName"));
        user.localAccount = values.value(QStringLiteral("LocalAccount"));
        user.sid = values.value(QStringLiteral("SID"));
        user.status = values.value(QStringLiteral("Status"));
        if (keep(user.localAccount, user.status))
            users.append(user);
    }
    return users;
}

// Names are kept unsplit, as the first field gives them, because the local check compares them
// with the unsplit first field of the full listing.
QSet<QString> qAccountNamesFromGetent(const QString &output)
{
    QSet<QString> names;
    for (const QStringList &entry : getentEntries(output, 1))
        names.insert(entry.first());
    return names;
}

// The uid is appended as text: "150001" becomes "S-1-22-1-150001". Groups use another prefix, so a
// user and a group with the same number get different values.
QString qAccountUserSid(const QString &uid)
{
    return QStringLiteral("S-1-22-1-") + uid;
}

QString qAccountGroupSid(const QString &gid)
{
    return QStringLiteral("S-1-22-2-") + gid;
}

QList<QWmicGroup> qAccountGroupsFromGetent(
    const QString &output, const QSet<QString> &local, const QString &domain)
{
    // name:password:gid:members
    QList<QWmicGroup> groups;
    for (const QStringList &entry : getentEntries(output, 3)) {
        QWmicGroup group;
        splitQualified(entry.at(0), &group.name, &group.domain);
        // A given domain replaces the one found in the name; without it, an unqualified name has
        // an empty domain.
        if (!domain.isEmpty())
            group.domain = domain;
        group.sid = qAccountGroupSid(entry.at(2));
        // Looked up by the whole first field: with "root" in the local set, "root" is local but
        // "root@corp" is not.
        group.localAccount = local.contains(entry.at(0)) ? kTrue : kFalse;
        // getent has no status field, so OK is filled in and the filter decides by the local flag
        // alone.
        group.status = kOk;
        if (keep(group.localAccount, group.status))
            groups.append(group);
    }
    return groups;
}

QList<QWmicUser> qAccountUsersFromGetent(
    const QString &output, const QSet<QString> &local, const QString &domain)
{
    // name:password:uid:gid:comment:home:shell, the comment "full name,more,..."
    QList<QWmicUser> users;
    for (const QStringList &entry : getentEntries(output, 5)) {
        QWmicUser user;
        splitQualified(entry.at(0), &user.name, &user.domain);
        if (!domain.isEmpty())
            user.domain = domain;
        user.sid = qAccountUserSid(entry.at(2));
        QStringList comment = entry.at(4).split(QLatin1Char(','));
        // split() returns at least one element, so there is a first one to take even when the
        // comment is empty. "John Smith,Room 4,," gives the full name "John Smith" and the
        // description "Room 4"; blank fields leave no stray commas.
        user.fullName = comment.takeFirst().trimmed();
        QStringList rest;
        for (const QString &field : qAsConst(comment)) {
            if (!field.trimmed().isEmpty())
                rest.append(field.trimmed());
        }
        user.description = rest.join(QStringLiteral(", "));
        user.localAccount = local.contains(entry.at(0)) ? kTrue : kFalse;
        user.status = kOk;
        if (keep(user.localAccount, user.status))
            users.append(user);
    }
    return users;
}

QWmicReader::QWmicReader(const QString &program, int timeoutMs, const QString &domain)
    : m_program(program)
    , m_timeoutMs(timeoutMs)
    , m_domain(domain)
{ }

void QWmicReader::readGroups()
{
    // Cleared before the read, so a failure leaves an empty list and not the one from an earlier
    // read.
    m_groups.clear();
    QSet<QString> local;
    if (read(QStringLiteral("group"), &local))
        m_groups = qAccountGroupsFromGetent(m_output, local, m_domain);
}

void QWmicReader::readUsers()
{
    m_users.clear();
    QSet<QString> local;
    if (read(QStringLiteral("passwd"), &local))
        m_users = qAccountUsersFromGetent(m_output, local, m_domain);
}

// Returns true when both listings can be used, which doesn't mean m_error is empty: a first run
// that printed entries and ended with a non-zero code leaves its reason there.
bool QWmicReader::read(const QString &database, QSet<QString> *local)
{
    m_error.clear();
    m_output.clear();
    QString output;
    if (!run({database}, &output, &m_error))
        return false;
    m_output = output;
    // Without the local names every account would pass for the directory's.
    QString localOutput;
    QString localError;
    // run() also returns true after a non-zero exit, so the error text is checked too. The first
    // run may be incomplete, but this one may not: a local name missing here would turn up as a
    // directory account.
    if (!run({QStringLiteral("-s"), QStringLiteral("files"), database}, &localOutput, &localError)
        || !localError.isEmpty()) {
        // An error from the first run is kept, as it came before this one.
        if (m_error.isEmpty())
            m_error = localError;
        return false;
    }
    *local = qAccountNamesFromGetent(localOutput);
    return true;
}

// Returns false only if the program didn't start or didn't finish in time. True means its output
// was collected; a non-zero exit or a crash is then reported through error alone.
bool QWmicReader::run(const QStringList &arguments, QString *output, QString *error)
{
    QProcess process;
    process.setProgram(m_program);
    process.setArguments(arguments);
    process.start(QIODevice::ReadWrite);
    // Nothing is ever sent: a program waiting for input sees its end.
    process.closeWriteChannel();
    // The limit applies to starting and to finishing separately, so together they may take up to
    // twice m_timeoutMs.
    if (!process.waitForStarted(m_timeoutMs)) {
        *error = QStringLiteral("%1 cannot be started: %2").arg(m_program, process.errorString());
        return false;
    }
    if (!process.waitForFinished(m_timeoutMs)) {
        *error = kTimedOut;
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            // Waits without a limit after the kill, so that the QProcess isn't destroyed while its
            // child is still running.
            process.waitForFinished(-1);
        }
        return false;
    }
    *output = QString::fromLocal8Bit(process.readAllStandardOutput());
    // The error channel is read only here, so warnings from a run that ended with 0 don't count as
    // an error.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        *error = QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
        // A failed run has to leave some text, because callers recognise the failure by a
        // non-empty error.
        if (error->isEmpty())
            *error = QStringLiteral("%1 ended with the exit code %2")
                         .arg(m_program)
                         .arg(process.exitCode());
    }
    return true;
}
