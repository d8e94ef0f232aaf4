// The backup of the user tables into the backup database (database thread).
//
// Both tables are copied in one transaction of the target: a stop or a row
// that cannot be written rolls it back, so the target keeps its earlier
// rows rather than losing the deleted ones.

#include "server/userdb/userdatabase.h"

#include "core/ifapp.h"
#include "core/ifapplog.h"

#include <QCoreApplication>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

namespace {

// Looks the text up in the "QUserDatabase" translation context; where no translation is installed,
// Qt hands back the source text itself.
QString tr(const char *text)
{
    return QCoreApplication::translate("QUserDatabase", text);
}

// The texts and statements that differ between the two tables, so one routine copies both. The
// order of the columns matters: the key must be the first column of the SELECT, and the INSERT has
// seven positional placeholders for the seven columns of a row.
struct BackupTable
{
    const char *prepare;
    const char *select;
    const char *remove;
    const char *key;
    const char *starting;
    const char *insert;
    const char *done;
};

const BackupTable kGroups {"Preparing user groups backup", "SELECT * FROM netUsersGroups;",
    "DELETE FROM netUsersGroups WHERE id = :id;", ":id", "Starting user groups backup",
    "INSERT INTO netUsersGroups VALUES(?, ?, ?, ?, ?, ?, ?);", "User groups backed up"};
const BackupTable kUsers {"Preparing users backup", "SELECT * FROM netUsersList;",
    "DELETE FROM netUsersList WHERE login = :login;", ":login", "Starting users backup",
    "INSERT INTO netUsersList VALUES(?, ?, ?, ?, ?, ?, ?);", "Users backed up"};

} // namespace

// Copies one table by deleting the target rows whose keys the source has, then inserting the
// source rows; target rows with other keys stay. The return value tells only whether the copy ran
// without a stop: an SQL error also returns true and is reported through failed, so the caller
// must look at both.
bool QUserDatabase::backupTable(QSqlDatabase &target, int *step, bool groups, bool *failed)
{
    const BackupTable &t = groups ? kGroups : kUsers;
    m_manager->setBackupState(tr(t.prepare), ++*step);
    QSqlQuery source(*m_manager->database());
    source.setForwardOnly(true);
    if (!source.exec(QString::fromLatin1(t.select))) {
        logSqlError(source);
        m_manager->setBackupState(source.lastError().text(), ++*step);
        *failed = true;
        return true;
    }
    // All source rows are held in memory because they are walked twice, once for the deletes and
    // once for the inserts.
    QList<QSqlRecord> rows;
    while (source.next())
        rows.append(source.record());

    QSqlQuery remove(target);
    if (!prepare(remove, QString::fromLatin1(t.remove))) {
        *failed = true;
        return true;
    }
    for (const QSqlRecord &row : qAsConst(rows)) {
        if (m_manager->isBackupStopped())
            return false;
        remove.bindValue(QString::fromLatin1(t.key), row.value(0));
        // A failed row does not end the loop; the flag is enough, since backup then rolls back the
        // whole transaction.
        if (!exec(remove))
            *failed = true;
    }
    m_manager->setBackupState(tr(t.starting), ++*step);
    QSqlQuery insert(target);
    if (!prepare(insert, QString::fromLatin1(t.insert))) {
        *failed = true;
        return true;
    }
    for (int i = rows.size() - 1; i >= 0; --i) {
        if (m_manager->isBackupStopped())
            return false;
        for (int column = 0; column < 7; ++column)
            insert.bindValue(column, rows.at(i).value(column));
        if (!exec(insert))
            *failed = true;
    }
    m_manager->setBackupState(tr(t.done), ++*step);
    return true;
}

// Copies the whole tables and ignores the time range. Without errors the groups report steps 1 to
// 3 and the users 4 to 6; step 6 comes before the commit, so a failing commit still follows as
// step 7.
void QUserDatabase::backup(QSqlDatabase *target, qint64, qint64)
{
    if (!m_manager || !target || m_manager->isBackupStopped())
        return;
    int step = 0;
    // Runs ahead of the transaction, so a later rollback does not take newly made tables away
    // again.
    createTables(*target);
    if (!target->transaction()) {
        log(QStringLiteral("User backup: no transaction on the backup database: %1")
                .arg(target->lastError().text()));
        m_manager->setBackupState(tr("User backup failed"), ++step);
        return;
    }
    bool failed = false;
    // Groups that merely failed do not keep the users from being tried; only a stop cuts the chain
    // short, including one that arrives between the two tables.
    const bool completed = backupTable(*target, &step, true, &failed)
        && !m_manager->isBackupStopped() && backupTable(*target, &step, false, &failed);
    if (!completed) {
        target->rollback();
        m_manager->setBackupState(
            tr("User backup stopped; the backup database is unchanged"), ++step);
        return;
    }
    if (!failed && !target->commit()) {
        log(QStringLiteral("User backup: commit failed: %1").arg(target->lastError().text()));
        failed = true;
    }
    // Reached by row errors, where no commit was tried, and by a commit that failed; both end in
    // the same rollback.
    if (failed) {
        target->rollback();
        m_manager->setBackupState(
            tr("User backup failed; the backup database is unchanged"), ++step);
    }
}
