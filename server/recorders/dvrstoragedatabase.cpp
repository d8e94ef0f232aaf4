/*
 * Keeps the recorder rows, the tree document and the tree's later changes in three tables of the
 * server database, with a copy of the rows in memory that is refreshed where rows were marked.
 * init supplies the manager, start creates missing tables, reads the rows and opens the store,
 * stop cancels the poll and closes it, and exit drops the poll task. A tree change is normally
 * appended as one row, and once enough have gathered the whole tree takes their place. Reports
 * bring a recorder online, while a repeating poll takes silent ones offline; both turns are posted
 * as events. Writes between beginChange and commitChange form one transaction.
 */
#include "server/recorders/dvrstoragedatabase.h"

#include "server/database/databasedialect.h"

#include "messages/dvr_events_messages/dvreventsmessages.h"

#include "media/dvrreport.h"

#include "framework/msg.h"

#include "core/coretask.h"
#include "core/ifapp.h"
#include "core/ifapplog.h"
#include "core/ifcmdline.h"
#include "core/ifobjectproxy.h"
#include "core/timefunctions.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

namespace {
const QString kDbSource = QStringLiteral("DvrDatabase");
const QString kCategory = QStringLiteral("Core");
const QString kList = QStringLiteral("dvrList");
const QString kTree = QStringLiteral("dvrTree");
const QString kChanges = QStringLiteral("dvrTreeChanges");
// Has to match the columns of createListStatement and the placeholders of both INSERTs into
// dvrList, because the values are bound by position.
constexpr int kColumns = 18; // the record's 17 fields and lastReportTime
// Given to events of both directions, going offline and coming back; which of the two it is shows
// in the times that postOnlineEvent sets.
constexpr qint32 kOfflineType = 16;
constexpr qint32 kReportType = 10;
constexpr qint32 kCritical = 3;
} // namespace

QDvrStorageDatabase::QDvrStorageDatabase(IfApp *app, const QString &owner)
    : QDvrStorage(app, owner)
{ }

QDvrStorageDatabase::~QDvrStorageDatabase()
{
    // Closed here, while the members and overrides of this class still exist: by the time the base
    // destructor runs they are gone.
    close();
}

bool QDvrStorageDatabase::queryInterface(const QIfId &id, void **out)
{
    return qIfQueryCounted<IfDatabasePlugin, IfUnknownObject>(this, id, out);
}

// Needs init to have set the manager, and a manager whose database pointer is not null.
QSqlDatabase &QDvrStorageDatabase::db()
{
    return *m_manager->database();
}

void QDvrStorageDatabase::logError(const QSqlQuery &query)
{
    m_manager->logSqlError(query, kDbSource);
}

// Runs a query that is already prepared and logs its failure. Callers log a failed prepare
// themselves, still come here, and take this result as the outcome.
bool QDvrStorageDatabase::exec(QSqlQuery &query)
{
    if (query.exec())
        return true;
    logError(query);
    return false;
}

// Life

void QDvrStorageDatabase::init(IfDatabaseManagerEx *manager)
{
    m_manager = manager;
    // The task runs on the same scheduler that start passes to open, so a poll and a command
    // handler take turns and the kept rows need no lock.
    m_reportTask = std::make_unique<QCoreTask>(manager->taskScheduler());
}

// The column order is a contract: the INSERTs name no columns and the backup copies with SELECT *,
// so a column added or moved here must be followed there. SQL Server gets NVARCHAR because its
// VARCHAR holds only the characters of a code page.
QString QDvrStorageDatabase::createListStatement() const
{
    const QDatabaseDialect &d = m_manager->dialect();
    const QString text255 = d.kind() == QDatabaseDialect::Kind::SqlServer
        ? QStringLiteral("NVARCHAR(255)")
        : QStringLiteral("VARCHAR(255)");
    return QStringLiteral("CREATE TABLE dvrList (id VARCHAR(255) PRIMARY KEY, name %1, "
                          "description %2, dvrSchema %2, type INT, address %1, port INT, "
                          "backupPort INT, adminLogin %1, adminPassword %1, userLogin %1, "
                          "userPassword %1, reportInterval INT, online INT, lastAlarmId BIGINT, "
                          "lastReportId BIGINT, lastReportData %2, lastReportTime BIGINT);")
        .arg(text255, d.textMax());
}

// The table holds a single document, which storeTree writes under id 0.
QString QDvrStorageDatabase::createTreeStatement() const
{
    return QStringLiteral("CREATE TABLE dvrTree(id INT PRIMARY KEY, tree %1);")
        .arg(m_manager->dialect().textMax());
}

// The ids are counted by storeTreeChange, not by the database, and give the order in which the
// changes are applied again.
QString QDvrStorageDatabase::createChangesStatement() const
{
    return QStringLiteral("CREATE TABLE dvrTreeChanges(id BIGINT PRIMARY KEY, kind INT, itemId %1, "
                          "otherId %1, itemText %1);")
        .arg(m_manager->dialect().textMax());
}

void QDvrStorageDatabase::start()
{
    const QDatabaseDialect &d = m_manager->dialect();
    // With this option set to 1 the three tables are dropped on start, and all recorders and the
    // tree with them. It happens before the table names are read, so that the loop below finds the
    // tables missing and creates them.
    if (m_app->cmdLine()->value(QStringLiteral("dvrs.createDatabaseSchema"), 0).toInt() == 1) {
        m_app->log()->log(QStringLiteral("Recreating DVR database schema.\r\n"
                                         "REMOVING ALL DATABASE TABLES!"),
            kDbSource, QString());
        QSqlQuery(db()).exec(d.dropTableIfExists(kList));
        QSqlQuery(db()).exec(d.dropTableIfExists(kTree));
        QSqlQuery(db()).exec(d.dropTableIfExists(kChanges));
    }
    m_rowsRead = false;
    const QStringList tables = d.tableNames(db());
    // Stays false on a read-only database without the table, or when creating it fails;
    // storeTreeChange then stores the whole tree instead.
    m_changesTable = QDatabaseDialect::containsTable(tables, kChanges);
    if (!m_manager->isReadOnly()) {
        for (const auto &[table, statement] : {std::make_pair(kList, createListStatement()),
                 std::make_pair(kTree, createTreeStatement()),
                 std::make_pair(kChanges, createChangesStatement())}) {
            if (QDatabaseDialect::containsTable(tables, table))
                continue;
            QSqlQuery query(db());
            if (!query.exec(statement))
                logError(query);
            else if (table == kChanges)
                m_changesTable = true;
        }
    }
    // Called for its effect: it fills the kept rows and the alarms before open begins to serve
    // requests.
    recorders();
    m_reportTask->set(this, &QDvrStorageDatabase::pollReports);
    m_reportTask->postDelayed(kFirstPollMs);
    open(m_manager->taskScheduler());
    // Has to follow open, which loads the tree and, through loadTreeChanges, sets the count of
    // stored changes; without a tree it returns at once. Changes left over from earlier runs are
    // folded in here if there are enough of them.
    compactTree();
}

void QDvrStorageDatabase::stop()
{
    // The kept rows are not relied on after a stop, since the database may change before the next
    // start.
    m_rowsRead = false;
    if (m_reportTask)
        m_reportTask->cancel();
    close();
}

void QDvrStorageDatabase::exit()
{
    // pollReports and stop both test the pointer, so they can still be called after this.
    m_reportTask.reset();
}

// Rows

QString QDvrStorageDatabase::selectRows() const
{
    // The long text columns through the dialect's read form: read as they
    // stand, SQLite's driver has Qt clear a buffer of 128 KB for each of
    // them in every row, which was most of what a list read cost.
    const QDatabaseDialect &d = m_manager->dialect();
    // readRow takes the values by position, so the order here and there must agree. The text has
    // no closing semicolon, because callers append either one or a WHERE clause.
    return QStringLiteral("SELECT id, name, %1, %2, type, address, port, backupPort, adminLogin, "
                          "adminPassword, userLogin, userPassword, reportInterval, online, "
                          "lastAlarmId, lastReportId, %3, lastReportTime FROM dvrList")
        .arg(d.readTextMax(QStringLiteral("description")),
            d.readTextMax(QStringLiteral("dvrSchema")),
            d.readTextMax(QStringLiteral("lastReportData")));
}

// Expects a query made from selectRows and placed on a row. Column 17, lastReportTime, is not
// taken into the record; pollReports compares it within SQL.
QDvrInfo QDvrStorageDatabase::readRow(const QSqlQuery &query)
{
    QDvrInfo dvr;
    dvr.dvrId = query.value(0).toString();
    dvr.name = query.value(1).toString();
    dvr.description = query.value(2).toString();
    dvr.schema = query.value(3).toString();
    dvr.type = query.value(4).toInt();
    dvr.address = query.value(5).toString();
    dvr.port = query.value(6).toInt();
    dvr.backupPort = query.value(7).toInt();
    dvr.adminLogin = query.value(8).toString();
    dvr.adminPassword = query.value(9).toString();
    dvr.userLogin = query.value(10).toString();
    dvr.userPassword = query.value(11).toString();
    dvr.reportInterval = query.value(12).toInt();
    dvr.online = query.value(13).toInt();
    dvr.lastAlarmId = query.value(14).toLongLong();
    dvr.lastReportId = query.value(15).toLongLong();
    dvr.lastReportData = query.value(16).toString();
    // From here on the record holds plain passwords, so a record read this way must go through
    // protectPasswords before its passwords are written again.
    readPasswords(dvr);
    return dvr;
}

// Replaces all kept rows. The old ones are dropped first, so a failed read leaves an empty list
// with m_rowsRead false, and the next call of recorders reads everything again. Pending marks are
// dropped too, as a full read covers them.
bool QDvrStorageDatabase::readAllRows()
{
    m_rowsRead = false;
    m_rows.clear();
    m_rowIndex.clear();
    m_markedRows.clear();
    QSqlQuery query(db());
    query.setForwardOnly(true);
    if (!query.prepare(selectRows() + QLatin1Char(';')))
        logError(query);
    if (!exec(query))
        return false;
    while (query.next()) {
        QDvrInfo dvr = readRow(query);
        // Taken before the append, when the size is still the place the new row will get.
        m_rowIndex.insert(dvr.dvrId, m_rows.size());
        m_rows.append(dvr);
    }
    // Rows read inside a change may still be undone: not kept.
    m_rowsRead = !m_inChange;
    return true;
}

// Brings the kept rows up to date by reading just the marked ids. A row found replaces its old
// copy or, if new, goes to the end; a row no longer found is collected and removed afterwards; an
// id found in neither place changes nothing. False means that the kept rows can't be relied on,
// and recorders then reads them all.
bool QDvrStorageDatabase::readMarkedRows()
{
    if (m_markedRows.isEmpty())
        return true;
    QSqlQuery query(db());
    query.setForwardOnly(true);
    if (!query.prepare(selectRows() + QStringLiteral(" WHERE id = :id;")))
        logError(query);
    QSet<QString> gone;
    for (const QString &dvrId : qAsConst(m_markedRows)) {
        query.bindValue(QStringLiteral(":id"), dvrId);
        if (!exec(query)) {
            // Some rows may already be replaced and others not, so the kept list as a whole is
            // given up. The marks stay until readAllRows clears them.
            m_rowsRead = false;
            return false;
        }
        const auto at = m_rowIndex.constFind(dvrId);
        if (query.next()) {
            const QDvrInfo dvr = readRow(query);
            if (at != m_rowIndex.constEnd()) {
                m_rows[*at] = dvr;
            } else {
                m_rowIndex.insert(dvrId, m_rows.size());
                m_rows.append(dvr);
            }
        } else if (at != m_rowIndex.constEnd()) {
            gone.insert(dvrId);
        }
        // Ends this result so that the prepared query can run again with the next id.
        query.finish();
    }
    m_markedRows.clear();
    if (gone.isEmpty())
        return true;
    // A removal moves the rows after it: the places are counted again.
    QList<QDvrInfo> rows;
    rows.reserve(m_rows.size() - gone.size());
    // With rows A, B and C at places 0, 1 and 2 and B gone, C moves to place 1; an index kept from
    // before would send the next update of C past the end of the list.
    m_rowIndex.clear();
    for (const QDvrInfo &dvr : qAsConst(m_rows)) {
        if (gone.contains(dvr.dvrId))
            continue;
        m_rowIndex.insert(dvr.dvrId, rows.size());
        rows.append(dvr);
    }
    m_rows = rows;
    return true;
}

// Looks up the event behind every kept row's lastAlarmId, so it has to run after the rows are up
// to date. It costs one query for each recorder with an open alarm.
void QDvrStorageDatabase::rebuildAlarms()
{
    m_alarms.clear();
    QSqlQuery event(db());
    // Without the events table no recorder has an alarm.
    if (!event.prepare(
            QStringLiteral("SELECT sourceName, message FROM dvrEvents WHERE id = :lastAlarmId;")))
        return;
    for (const QDvrInfo &dvr : qAsConst(m_rows)) {
        // confirmAlarm stores 0, so a confirmed recorder has nothing to look up.
        if (dvr.lastAlarmId <= 0)
            continue;
        event.bindValue(QStringLiteral(":lastAlarmId"), dvr.lastAlarmId);
        // Without the events table (or the event) the recorder has no alarm.
        if (event.exec() && event.next())
            m_alarms.insert(dvr.dvrId,
                QDvrAlarm {dvr.lastAlarmId, event.value(0).toString(), event.value(1).toString()});
        event.finish();
    }
}

QList<QDvrInfo> QDvrStorageDatabase::recorders()
{
    // Outside a change with rows already kept, the marked rows are enough, and a full read follows
    // only if that fails. Inside a change the full read is made each time, and readAllRows does
    // not let its result count as kept.
    const bool read = m_rowsRead && !m_inChange ? readMarkedRows() || readAllRows() : readAllRows();
    if (!read)
        return {};
    rebuildAlarms();
    // A copy of its own for the caller: the answer travels to other threads,
    // and the kept rows are written in place when a write marks them (a
    // shared list would only be copied on write after its other holders'
    // reads, which nothing orders against this thread).
    return QList<QDvrInfo>(m_rows.cbegin(), m_rows.cend());
}

// Asks the database and not the kept rows, so it also sees writes of a change that is still open.
// A failed query gives the same empty record as an unknown id.
QDvrInfo QDvrStorageDatabase::recorder(const QString &dvrId)
{
    QSqlQuery query(db());
    query.setForwardOnly(true);
    if (!query.prepare(selectRows() + QStringLiteral(" WHERE id = :id;")))
        logError(query);
    query.bindValue(QStringLiteral(":id"), dvrId);
    if (!exec(query) || !query.next())
        return QDvrInfo();
    return readRow(query);
}

qint32 QDvrStorageDatabase::addRecorder(const QDvrInfo &dvr)
{
    // A copy, so that the caller's record keeps its plain passwords.
    QDvrInfo row = dvr;
    if (!protectPasswords(row)) {
        m_app->log()->log(
            QStringLiteral("A password of DVR %1 is too long to be stored.").arg(dvr.dvrId),
            kDbSource, kCategory);
        return QCmdResult::Failed;
    }
    // Comes after the password check: a refused record leaves neither a mark nor a row.
    markRow(dvr.dvrId);
    QSqlQuery query(db());
    if (!query.prepare(QStringLiteral("INSERT INTO dvrList VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
                                      "?, ?, ?, ?, ?, ?, ?, ?);")))
        logError(query);
    // The order is that of the table's columns. The last value, now(), fills lastReportTime, so a
    // new recorder gets its full waiting time before pollReports can take it for silent.
    for (const QVariant &value :
        {QVariant(row.dvrId), QVariant(row.name), QVariant(row.description), QVariant(row.schema),
            QVariant(row.type), QVariant(row.address), QVariant(row.port), QVariant(row.backupPort),
            QVariant(row.adminLogin), QVariant(row.adminPassword), QVariant(row.userLogin),
            QVariant(row.userPassword), QVariant(row.reportInterval), QVariant(row.online),
            QVariant(row.lastAlarmId), QVariant(row.lastReportId), QVariant(row.lastReportData),
            QVariant(now())})
        query.addBindValue(value);
    return exec(query) ? QCmdResult::Succeeded : QCmdResult::Failed;
}

bool QDvrStorageDatabase::beginChange()
{
    m_inChange = db().isOpen() && db().transaction();
    // A rollback also removes the tree changes stored since this point, so commitChange needs the
    // count from before them.
    m_storedChangesAtBegin = m_storedChanges;
    return m_inChange;
}

// Returns true only if the change is in the database. Both keep being false and a failed commit
// lead to the rollback, and only the latter is logged.
bool QDvrStorageDatabase::commitChange(bool keep)
{
    m_inChange = false;
    if (keep && db().commit()) {
        // Possible only after the commit, because compactTree opens a transaction of its own.
        compactTree();
        readMarkedRowsNow();
        return true;
    }
    if (keep)
        m_app->log()->log(
            QStringLiteral("A change of the recorder store could not be committed: %1")
                .arg(db().lastError().text()),
            kDbSource, kCategory);
    db().rollback();
    // With 5 changes stored before and 2 within the change, the count goes back from 7 to 5.
    // m_lastChangeId is not set back: the ids have to rise, but may have gaps.
    m_storedChanges = m_storedChangesAtBegin;
    readMarkedRowsNow();
    return false;
}

// Reads the stored record first, both to refuse an unknown id and to fill in what the client left
// empty. The columns for type, schema, report interval, online state, alarm and last report are
// not touched.
qint32 QDvrStorageDatabase::updateRecorder(const QDvrSetData &data)
{
    const QDvrInfo current = recorder(data.dvrId);
    if (current.dvrId.isEmpty())
        return QCmdResult::Failed;
    QDvrInfo row;
    row.dvrId = data.dvrId;
    // Each of the four values is decided by itself: a new adminLogin with an empty adminPassword
    // is stored together with the old password. The kept passwords come from recorder in plain
    // text, so all of them are protected again below.
    row.adminLogin = data.adminLogin.isEmpty() ? current.adminLogin : data.adminLogin;
    row.adminPassword = data.adminPassword.isEmpty() ? current.adminPassword : data.adminPassword;
    row.userLogin = data.userLogin.isEmpty() ? current.userLogin : data.userLogin;
    row.userPassword = data.userPassword.isEmpty() ? current.userPassword : data.userPassword;
    if (!protectPasswords(row)) {
        m_app->log()->log(
            QStringLiteral("A password of DVR %1 is too long to be stored.").arg(data.dvrId),
            kDbSource, kCategory);
        return QCmdResult::Failed;
    }
    markRow(data.dvrId);
    QSqlQuery query(db());
    if (!query.prepare(QStringLiteral(
            "UPDATE dvrList SET name = :name, description = :description, address = :address, "
            "port = :port, backupPort = :backupPort, adminLogin = :adminLogin, adminPassword = "
            ":adminPassword, userLogin = :userLogin, userPassword = :userPassword WHERE id = "
            ":id;")))
        logError(query);
    // The name, address and port values come from data, because row was filled with the id and the
    // accounts alone.
    query.bindValue(QStringLiteral(":name"), data.name);
    query.bindValue(QStringLiteral(":description"), data.description);
    query.bindValue(QStringLiteral(":address"), data.address);
    query.bindValue(QStringLiteral(":port"), data.port);
    query.bindValue(QStringLiteral(":backupPort"), data.backupPort);
    query.bindValue(QStringLiteral(":adminLogin"), row.adminLogin);
    query.bindValue(QStringLiteral(":adminPassword"), row.adminPassword);
    query.bindValue(QStringLiteral(":userLogin"), row.userLogin);
    query.bindValue(QStringLiteral(":userPassword"), row.userPassword);
    query.bindValue(QStringLiteral(":id"), data.dvrId);
    const bool done = exec(query);
    readMarkedRowsNow();
    return done ? QCmdResult::Succeeded : QCmdResult::Failed;
}

// An id without a row gives true as well, since a DELETE that matches nothing is no error.
bool QDvrStorageDatabase::removeRecorder(const QString &dvrId)
{
    markRow(dvrId);
    QSqlQuery query(db());
    if (!query.prepare(QStringLiteral("DELETE FROM dvrList WHERE id = :id;")))
        logError(query);
    query.bindValue(QStringLiteral(":id"), dvrId);
    return exec(query);
}

qint32 QDvrStorageDatabase::confirmAlarm(const QString &dvrId)
{
    markKeptRow(dvrId);
    QSqlQuery query(db());
    if (!query.prepare(QStringLiteral("UPDATE dvrList SET lastAlarmId = 0 WHERE id = :id;")))
        logError(query);
    query.bindValue(QStringLiteral(":id"), dvrId);
    const bool done = exec(query);
    readMarkedRowsNow();
    if (!done)
        return QCmdResult::Failed;
    // Dropped only after the write went through, so that a failed confirmation leaves the alarm in
    // view.
    m_alarms.remove(dvrId);
    return QCmdResult::Succeeded;
}

// Deletes, then inserts. The result of the DELETE is not needed: if the old row were still there,
// its id 0 would make the INSERT fail on the primary key. The two statements are one unit only
// inside a transaction, such as the one compactTree opens.
bool QDvrStorageDatabase::storeTree(const QString &xml)
{
    QSqlQuery(db()).exec(QStringLiteral("DELETE FROM dvrTree;"));
    QSqlQuery query(db());
    if (!query.prepare(QStringLiteral("INSERT INTO dvrTree VALUES(0, :tree);")))
        logError(query);
    query.bindValue(QStringLiteral(":tree"), xml);
    return exec(query);
}

// Appends the change as one small row instead of writing the whole tree again. The result tells
// whether that row was stored; a compaction that fails afterwards does not alter it, as the row is
// still there.
bool QDvrStorageDatabase::storeTreeChange(const QDvrTreeChange &change)
{
    if (!m_changesTable)
        return QDvrStorage::storeTreeChange(change);
    QSqlQuery query(db());
    if (!query.prepare(QStringLiteral("INSERT INTO dvrTreeChanges VALUES(?, ?, ?, ?, ?);")))
        logError(query);
    query.addBindValue(m_lastChangeId + 1);
    query.addBindValue(static_cast<int>(change.kind));
    query.addBindValue(change.id);
    query.addBindValue(change.other);
    query.addBindValue(change.text);
    if (!exec(query))
        return false;
    // Both counters move on only after the insert, so a failed one leaves its id for the next
    // change.
    ++m_lastChangeId;
    ++m_storedChanges;
    // Within a change this is left to commitChange, because compactTree would have to begin a
    // second transaction on the same connection.
    if (!m_inChange)
        compactTree();
    return true;
}

// Also sets the two counters that storeTreeChange and compactTree go by, so it has to run before
// either of them.
QList<QDvrTreeChange> QDvrStorageDatabase::loadTreeChanges()
{
    QList<QDvrTreeChange> changes;
    m_storedChanges = 0;
    m_lastChangeId = 0;
    if (!m_changesTable)
        return changes;
    QSqlQuery query(db());
    query.setForwardOnly(true);
    if (!query.exec(QStringLiteral(
            "SELECT id, kind, itemId, otherId, itemText FROM dvrTreeChanges ORDER BY "
            "id;"))) {
        logError(query);
        return changes;
    }
    while (query.next()) {
        // Counted before the kind is checked, so that a skipped row still reserves its id. With
        // rows 4 and 7, where 7 has an unknown kind, one change is returned and the next one
        // stored gets id 8.
        m_lastChangeId = qMax(m_lastChangeId, query.value(0).toLongLong());
        const int kind = query.value(1).toInt();
        // The test relies on AddRecorder being the first and Move the last value of the
        // enumeration; a kind added outside that range would be skipped on load.
        if (kind < int(QDvrTreeChange::Kind::AddRecorder) || kind > int(QDvrTreeChange::Kind::Move))
            continue;
        changes.append({QDvrTreeChange::Kind(kind), query.value(2).toString(),
            query.value(3).toString(), query.value(4).toString()});
    }
    m_storedChanges = changes.size();
    return changes;
}

// Replaces the stored changes by the tree that already contains them, so that a load has fewer to
// apply. It waits until their count reaches half the tree's items, or m_compactAfter if that is
// more: a tree of 400 items needs at least 200 changes. A large tree is thus not rewritten after
// every few edits.
void QDvrStorageDatabase::compactTree()
{
    // The transaction is the last condition, so none is left open when an earlier one ends the
    // method.
    if (!tree() || !m_changesTable || m_manager->isReadOnly()
        || m_storedChanges < qMax(m_compactAfter, tree()->itemCount() / 2) || !db().transaction())
        return;
    QSqlQuery clear(db());
    // The new tree and the removal of the changes must be committed together: if the changes
    // stayed beside the new tree, the next load would apply them a second time.
    if (storeTree(tree()->toString()) && clear.exec(QStringLiteral("DELETE FROM dvrTreeChanges;"))
        && db().commit()) {
        m_storedChanges = 0;
        return;
    }
    m_app->log()->log(QStringLiteral("The DVR tree could not be stored in place of its %1 "
                                     "changes: %2")
                          .arg(m_storedChanges)
                          .arg(db().lastError().text()),
        kDbSource, kCategory);
    // The old tree and its changes stay valid together, and as m_storedChanges is kept, a later
    // call tries again.
    db().rollback();
}

QString QDvrStorageDatabase::loadTree()
{
    QSqlQuery query(db());
    query.setForwardOnly(true);
    if (!query.exec(QStringLiteral("SELECT tree FROM dvrTree;"))) {
        logError(query);
        return QString();
    }
    // An empty text stands for a table without a row, and a failed query above gives the same.
    return query.next() ? query.value(0).toString() : QString();
}

// Reports, alarms and online state

bool QDvrStorageDatabase::isOffline(const QString &dvrId)
{
    QSqlQuery query(db());
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("SELECT online FROM dvrList WHERE id = :id;"));
    query.bindValue(QStringLiteral(":id"), dvrId);
    // An unknown recorder or a failed query does not count as offline, so neither leads to an
    // online event.
    return exec(query) && query.next() && query.value(0).toInt() == 0;
}

bool QDvrStorageDatabase::updateFromEvent(const QDvrEvent &event)
{
    QString set;
    QString device;
    // Severity is looked at first: a critical event sets the alarm even if its type is that of a
    // report, and its data is then not parsed. An event that is neither critical nor a report
    // changes nothing and gives false.
    if (event.severity == kCritical) {
        set = QStringLiteral("lastAlarmId = :alarmId ");
        m_alarms.insert(event.dvrId, QDvrAlarm {event.id, event.sourceName, event.message});
    } else if (event.type != kReportType) {
        return false;
    } else {
        QDvrReport report;
        if (!report.parse(event.data)) {
            m_app->log()->log(QStringLiteral("Invalid report received from %1 !").arg(event.dvrId),
                kDbSource, kCategory);
            m_app->log()->log(event.data, kDbSource, kCategory);
            return false;
        }
        device = report.device;
        // The online column is written and the event posted only on the turn from offline to
        // online; later reports of a recorder that is online leave both out.
        if (isOffline(event.dvrId)) {
            set = QStringLiteral("online = :online, ");
            postOnlineEvent(event.dvrId, false);
        }
        // The pieces are joined as they stand: the online part ends in a comma because these
        // assignments follow it, and this one ends in a space because WHERE does.
        set += QStringLiteral("lastReportTime = :lastReportTime, lastReportId   = :reportId, "
                              "lastReportData = :reportData, dvrSchema      = :dvrSchema ");
    }
    const QString statement
        = QStringLiteral("UPDATE dvrList SET ") + set + QStringLiteral("WHERE id = :id;");
    markKeptRow(event.dvrId);
    QSqlQuery query(db());
    if (!query.prepare(statement))
        logError(query);
    const std::pair<const char *, QVariant> values[] = {
        {":id", event.dvrId},
        {":reportId", event.id},
        {":reportData", event.data},
        {":lastReportTime", event.time1},
        {":dvrSchema", device},
        {":online", 1},
        {":alarmId", event.id},
    };
    // One table of values serves both forms of the statement: an alarm binds just :id and
    // :alarmId. The test looks for the name anywhere in the text, so a new placeholder must not
    // begin with the name of another one.
    for (const auto &[name, value] : values)
        if (statement.contains(QLatin1String(name)))
            query.bindValue(QLatin1String(name), value);
    const bool done = exec(query);
    readMarkedRowsNow();
    return done;
}

void QDvrStorageDatabase::pollReports()
{
    // A recorder with report interval 0 sends no reports to wait for.
    QSqlQuery select(db());
    select.setForwardOnly(true);
    // A recorder is silent when its last report is older than its interval times
    // kSilencePerMinuteMs; an interval of 5 allows five times that span. Those already offline are
    // not selected, so a long silence is reported once.
    if (!select.prepare(QStringLiteral("SELECT id FROM dvrList WHERE type = :type AND online = "
                                       ":online AND reportInterval > 0 AND lastReportTime < "
                                       ":currTime - :mul*reportInterval;")))
        logError(select);
    select.bindValue(QStringLiteral(":type"), 0);
    select.bindValue(QStringLiteral(":online"), 1);
    select.bindValue(QStringLiteral(":currTime"), now());
    select.bindValue(QStringLiteral(":mul"), kSilencePerMinuteMs);
    if (exec(select)) {
        QStringList silent;
        while (select.next())
            silent.append(select.value(0).toString());
        // The ids are gathered and the query is ended before the updates, so that no read is still
        // open on the table being written.
        select.finish();
        QSqlQuery update(db());
        if (!update.prepare(QStringLiteral("UPDATE dvrList SET online = :online WHERE id = :id;")))
            logError(update);
        for (const QString &id : qAsConst(silent)) {
            markRow(id);
            update.bindValue(QStringLiteral(":id"), id);
            update.bindValue(QStringLiteral(":online"), 0);
            // Without the stored 0 the recorder would be selected again by the next poll, so the
            // event waits for the update to succeed.
            if (exec(update))
                postOnlineEvent(id, true);
        }
        readMarkedRowsNow();
    }
    // The task is set and posted anew after every run, also after a failed query, which keeps the
    // poll going. After exit there is no task and the chain ends.
    if (m_reportTask) {
        m_reportTask->set(this, &QDvrStorageDatabase::pollReports);
        m_reportTask->postDelayed(kPollIntervalMs);
    }
}

void QDvrStorageDatabase::postOnlineEvent(const QString &dvrId, bool offline)
{
    IfObjectProxy *events = eventsProxy();
    // The event is dropped, not queued, while the store is closed or nothing is attached to the
    // events object; the row's online column is written all the same.
    if (!events || !events->isAttached())
        return;
    QIfHolder<QDvrEventNotify> message = qIoCreate<QDvrEventNotify>(m_app->ioManager());
    if (!message)
        return;
    QDvrEvent &event = message->dataRecord().event;
    m_app->log()->makeNotification(&event, kCritical, kOfflineType);
    // All four times are cleared after makeNotification, so that just the pair chosen below is
    // set: time1 for going offline, time2 for coming back.
    event.time1 = 0;
    event.time2 = 0;
    event.localTime1 = 0;
    event.localTime2 = 0;
    event.dvrId = dvrId;
    event.sourceName = QDvrStorage::kSource;
    const qint64 time = now();
    if (offline) {
        event.time1 = time;
        event.localTime1 = msecsUtcToLocal(time);
    } else {
        event.time2 = time;
        event.localTime2 = msecsUtcToLocal(time);
    }
    events->request(message.get());
}

// Backup

bool QDvrStorageDatabase::backupTree(QSqlDatabase &target, qint32 &step)
{
    const QDatabaseDialect &d = m_manager->dialect();
    m_manager->setBackupState(QStringLiteral("Preparing DVR tree backup"), step++);
    QSqlQuery source(db());
    source.setForwardOnly(true);
    if (!source.exec(QStringLiteral("SELECT * FROM dvrTree;"))) {
        m_manager->setBackupState(source.lastError().text(), step++);
        // True although nothing was copied: the error is shown as the backup's state and the other
        // tables are still backed up.
        return true;
    }
    if (m_manager->isBackupStopped())
        return false;
    if (!QDatabaseDialect::containsTable(d.tableNames(target), kTree)) {
        QSqlQuery create(target);
        if (!create.exec(createTreeStatement()))
            logError(create);
    }
    QSqlQuery clear(target);
    if (!clear.exec(QStringLiteral("DELETE FROM dvrTree;")))
        logError(clear);
    m_manager->setBackupState(QStringLiteral("Starting DVR tree backup"), step++);
    // A source without a tree leaves the target's table empty, as it was cleared above.
    if (source.next()) {
        QSqlQuery insert(target);
        insert.prepare(QStringLiteral("INSERT INTO dvrTree VALUES(?, ?);"));
        insert.addBindValue(source.value(0));
        insert.addBindValue(source.value(1));
        if (!insert.exec())
            logError(insert);
    }
    m_manager->setBackupState(QStringLiteral("DVR tree backed up"), step++);
    return true;
}

bool QDvrStorageDatabase::backupChanges(QSqlDatabase &target, qint32 &step)
{
    // The target's tree is the source's document with the source's changes:
    // changes left in the target from before would be applied to it too.
    // An error leaves the whole target as it was, with the error as the
    // backup's state.
    const auto failed = [&](const QSqlQuery &query) {
        logError(query);
        m_manager->setBackupState(query.lastError().text(), step++);
        return false;
    };
    QList<QVariantList> rows;
    // Without the table in the source the list stays empty, but the target's old changes are still
    // cleared below.
    if (m_changesTable) {
        QSqlQuery source(db());
        source.setForwardOnly(true);
        if (!source.exec(QStringLiteral("SELECT * FROM dvrTreeChanges ORDER BY id;")))
            return failed(source);
        while (source.next())
            rows.append({source.value(0), source.value(1), source.value(2), source.value(3),
                source.value(4)});
    }
    if (m_manager->isBackupStopped())
        return false;
    if (!QDatabaseDialect::containsTable(m_manager->dialect().tableNames(target), kChanges)) {
        QSqlQuery create(target);
        if (!create.exec(createChangesStatement()))
            return failed(create);
    }
    QSqlQuery clear(target);
    if (!clear.exec(QStringLiteral("DELETE FROM dvrTreeChanges;")))
        return failed(clear);
    QSqlQuery insert(target);
    insert.prepare(QStringLiteral("INSERT INTO dvrTreeChanges VALUES(?, ?, ?, ?, ?);"));
    // Each exec sets the position for addBindValue back to the first placeholder, so one prepared
    // query serves all rows.
    for (const QVariantList &row : qAsConst(rows)) {
        for (const QVariant &value : row)
            insert.addBindValue(value);
        if (!insert.exec())
            return failed(insert);
    }
    return true;
}

bool QDvrStorageDatabase::backupList(QSqlDatabase &target, qint32 &step)
{
    const QDatabaseDialect &d = m_manager->dialect();
    m_manager->setBackupState(QStringLiteral("Preparing DVR list backup"), step++);
    QSqlQuery source(db());
    if (!source.exec(QStringLiteral("SELECT * FROM dvrList;"))) {
        m_manager->setBackupState(source.lastError().text(), step++);
        return true;
    }
    // The rows are copied as stored, so the passwords reach the target in their protected form and
    // are not decoded on the way.
    QList<QVariantList> rows;
    while (source.next()) {
        QVariantList row;
        for (int i = 0; i < kColumns; ++i)
            row.append(source.value(i));
        rows.append(row);
    }
    if (m_manager->isBackupStopped())
        return false;
    if (!QDatabaseDialect::containsTable(d.tableNames(target), kList)) {
        QSqlQuery create(target);
        if (!create.exec(createListStatement()))
            logError(create);
    }
    // Removes just the ids about to be inserted, which would otherwise collide on the primary key;
    // recorders that exist in the target alone are kept.
    QSqlQuery remove(target);
    remove.prepare(QStringLiteral("DELETE FROM dvrList WHERE id = :id;"));
    for (const QVariantList &row : qAsConst(rows)) {
        if (m_manager->isBackupStopped())
            return false;
        remove.bindValue(QStringLiteral(":id"), row.at(0));
        if (!remove.exec())
            logError(remove);
    }
    m_manager->setBackupState(QStringLiteral("Starting DVR list backup"), step++);
    QSqlQuery insert(target);
    insert.prepare(QStringLiteral("INSERT INTO dvrList VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
                                  "?, ?, ?, ?, ?, ?);"));
    for (int r = rows.size() - 1; r >= 0; --r) {
        if (m_manager->isBackupStopped())
            return false;
        for (const QVariant &value : rows.at(r))
            insert.addBindValue(value);
        if (!insert.exec())
            logError(insert);
    }
    m_manager->setBackupState(QStringLiteral("DVR list backed up"), step++);
    return true;
}

void QDvrStorageDatabase::backup(QSqlDatabase *target, qint64, qint64)
{
    qint32 step = 0;
    // One transaction: a stopped backup leaves the target's tables as they
    // were rather than half copied.
    const bool inTransaction = target->transaction();
    // The first step that returns false ends the chain, and step runs on through all three so that
    // the reported states are numbered in one sequence.
    const bool done
        = backupTree(*target, step) && backupChanges(*target, step) && backupList(*target, step);
    if (!inTransaction)
        return;
    // Asked once more, because a stop may arrive after the last check inside backupList.
    if (done && !m_manager->isBackupStopped())
        target->commit();
    else
        target->rollback();
}
