// The tables of the reports database: rows, status, item names, the status
// query, the clean-up and the backup.

#include "server/reports/reportsdatabase.h"

#include "server/database/databasedialect.h"

#include "messages/report_messages/reportmessages.h"

#include "framework/cmd.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

namespace {
// Handed to the manager with each SQL error logged through logSqlError, so log lines from these
// tables can be told apart.
const QString kStorageSource = QStringLiteral("ReportsDatabase");

// The first day whose start (00:00) is not before the time: a DATE column
// compared with a date-time compares its day's start.
QDate firstDayFrom(const QDateTime &time)
{
    // 2026-12-02 00:00 gives the 2nd, while 2026-12-02 00:00:01 gives the 3rd, because the 2nd
    // began before that time. The status query, the clean-up and the status backup all turn their
    // times into days here.
    return time.time() == QTime(0, 0) ? time.date() : time.date().addDays(1);
}
} // namespace

// Returns false in every case, so a failed call can be logged and turned into a result in one
// expression, as exec does.
bool QReportsDatabase::logSqlError(const QSqlQuery &query)
{
    m_manager->logSqlError(query, kStorageSource);
    return false;
}

bool QReportsDatabase::exec(QSqlQuery &query)
{
    // The right side is evaluated only after a failure, so a successful statement logs nothing and
    // the caller gets true.
    return query.exec() || logSqlError(query);
}

// Also run on the backup's target, which is why the connection is a parameter and not taken from
// the manager. Tables that already exist are kept with their rows.
void QReportsDatabase::createTables(QSqlDatabase &db)
{
    const QDatabaseDialect &d = dialect();
    // The five key columns allow one row for a report, time, recorder, source and name; writeRow
    // deletes that key before it inserts. Here date holds a time of day as well, unlike the column
    // of the same name in reportStatus.
    QSqlQuery(db).exec(d.createTableIfMissing(QStringLiteral("reportData"),
        QStringLiteral("reportId INT, date %1, deviceId VARCHAR(64), source INT, nameId INT, "
                       "count BIGINT, value1 BIGINT, value2 BIGINT, value3 BIGINT, value4 "
                       "BIGINT, value5 BIGINT, PRIMARY KEY(reportId, date, deviceId, source, "
                       "nameId)")
            .arg(d.dateTimeType())));
    // The date is a plain day, so a time must be turned into a day before it is compared with this
    // column. A status of 0 marks an open or failed collection, 1 a closed one.
    QSqlQuery(db).exec(d.createTableIfMissing(QStringLiteral("reportStatus"),
        QStringLiteral("date %1, deviceId VARCHAR(64), reportId INT, status INT, error %2, "
                       "PRIMARY KEY(date, deviceId, reportId)")
            .arg(d.dateType(), d.textMax())));
    // The database hands out nameId, and reportData refers to names by that number. No foreign key
    // ties the two tables together.
    QSqlQuery(db).exec(d.createTableIfMissing(QStringLiteral("reportItemNames"),
        QStringLiteral("nameId %1, reportId INT, name %2")
            .arg(d.identityPrimaryKey(), d.textMax())));
}

void QReportsDatabase::dropTables(QSqlDatabase &db)
{
    // The tables have no foreign keys between them, so they can be dropped in any order.
    for (const char *table : {"reportData", "reportStatus", "reportItemNames"})
        QSqlQuery(db).exec(dialect().dropTableIfExists(QString::fromLatin1(table)));
}

// Deletes the row of the same day, recorder and report and then inserts the new one, so a second
// call for that key replaces status and text without needing a dialect's own upsert syntax.
void QReportsDatabase::writeStatus(
    qint32 reportId, const QDate &day, const QString &dvrId, bool status, const QString &text)
{
    QSqlDatabase &db = *m_manager->database();
    QSqlQuery remove(db);
    remove.prepare(QStringLiteral("DELETE FROM reportStatus WHERE date = :date AND deviceId = "
                                  ":deviceId AND reportId = :reportId"));
    remove.bindValue(QStringLiteral(":date"), dialect().dateValue(day));
    remove.bindValue(QStringLiteral(":deviceId"), dvrId);
    remove.bindValue(QStringLiteral(":reportId"), reportId);
    remove.exec();
    QSqlQuery insert(db);
    if (!insert.prepare(QStringLiteral("INSERT INTO reportStatus(date, deviceId, reportId, "
                                       "status, error) VALUES (:date, :deviceId, :reportId, "
                                       ":status, :error)")))
        logSqlError(insert);
    insert.bindValue(QStringLiteral(":date"), dialect().dateValue(day));
    insert.bindValue(QStringLiteral(":deviceId"), dvrId);
    insert.bindValue(QStringLiteral(":reportId"), reportId);
    // Stored as a number because onGetStatus filters with status <= :status and closeRemovedReport
    // looks for status = 0.
    insert.bindValue(QStringLiteral(":status"), status ? 1 : 0);
    insert.bindValue(QStringLiteral(":error"), text);
    exec(insert);
}

// Works in two stages: the item name is turned into its number, with a new name stored on the way,
// and then the row with the same key is deleted and written again. Must run on the database
// thread, since it uses the manager's connection and changes the names held in m_definitions.
void QReportsDatabase::writeRow(qint32 reportId, const QString &dvrId, const QReportCreateRow &row)
{
    QSqlDatabase &db = *m_manager->database();
    const QDatabaseDialect &d = dialect();
    auto definition = m_definitions.find(reportId);
    // Stays 0 when the report has no definition or the new name could not be stored; the row is
    // written all the same. Numbers taken from the database must be above 0, so 0 never stands for
    // a real name.
    qint32 nameId = 0;
    if (definition != m_definitions.end()) {
        // Names already seen are answered from memory, so a name costs a query just the first time
        // it turns up for a report.
        const auto known = definition->itemNames.constFind(row.name);
        if (known != definition->itemNames.constEnd()) {
            nameId = known.value();
        } else {
            QSqlQuery insertName(db);
            insertName.prepare(QStringLiteral("INSERT INTO reportItemNames(reportId, name) VALUES "
                                              "(:reportId, :name)"));
            insertName.bindValue(QStringLiteral(":reportId"), reportId);
            insertName.bindValue(QStringLiteral(":name"), row.name);
            if (exec(insertName)) {
                // Every statement runs on the database thread: the number
                // handed out last for the table is this name's.
                QSqlQuery last(db);
                // An empty or null result converts to 0 and is refused here, which keeps nameId at
                // 0 instead of caching a number that belongs to no name.
                if (last.exec(d.lastIdentityQuery(
                        QStringLiteral("reportItemNames"), QStringLiteral("nameId")))
                    && last.next() && last.value(0).toInt() > 0) {
                    nameId = last.value(0).toInt();
                    // Without this entry the next row with the same name would insert the name
                    // again and get a second number, and its values would be split over two items.
                    definition->itemNames.insert(row.name, nameId);
                } else {
                    logSqlError(last);
                }
            }
        }
    }
    // The parts of the row are read as local time, the same reading the time limits in cleanup and
    // backupTable get from fromMSecsSinceEpoch.
    const QDateTime time(QDate(row.date.year, row.date.month, row.date.day),
        QTime(row.time.hour, row.time.minute, row.time.second));
    // The delete and the insert bind this same value, so both address the same key.
    const QVariant date = d.dateTimeValue(time);
    QSqlQuery remove(db);
    remove.prepare(QStringLiteral("DELETE FROM reportData WHERE reportId = :reportId AND date = "
                                  ":date AND deviceId = :deviceId AND source = :source AND nameId "
                                  "= :nameId"));
    remove.bindValue(QStringLiteral(":reportId"), reportId);
    remove.bindValue(QStringLiteral(":date"), date);
    remove.bindValue(QStringLiteral(":deviceId"), dvrId);
    remove.bindValue(QStringLiteral(":source"), row.source);
    remove.bindValue(QStringLiteral(":nameId"), nameId);
    remove.exec();
    QSqlQuery insert(db);
    if (!insert.prepare(QStringLiteral("INSERT INTO reportData(reportId, date, deviceId, source, "
                                       "nameId, count, value1, value2, value3, value4, value5) "
                                       "VALUES (:reportId, :date, :deviceId, :source, :nameId, "
                                       ":count, :value1, :value2, :value3, :value4, :value5)")))
        logSqlError(insert);
    insert.bindValue(QStringLiteral(":reportId"), reportId);
    insert.bindValue(QStringLiteral(":date"), date);
    insert.bindValue(QStringLiteral(":deviceId"), dvrId);
    insert.bindValue(QStringLiteral(":source"), row.source);
    insert.bindValue(QStringLiteral(":nameId"), nameId);
    insert.bindValue(QStringLiteral(":count"), qlonglong(row.count));
    // The placeholders count from 1 and the array from 0: values[0] goes to :value1 and values[4]
    // to :value5.
    for (int i = 0; i < 5; ++i)
        insert.bindValue(QStringLiteral(":value%1").arg(i + 1), qlonglong(row.values[i]));
    exec(insert);
}

// Changes just the rows still at status 0, so finished days keep their text. With status 1 the
// changed rows no longer appear in a query for errors only.
void QReportsDatabase::closeRemovedReport(qint32 reportId)
{
    QSqlQuery query(*m_manager->database());
    query.prepare(QStringLiteral("UPDATE reportStatus SET status = 1, error = :error WHERE "
                                 "reportId = :reportId AND status = 0"));
    query.bindValue(QStringLiteral(":error"), tr("Report removed"));
    query.bindValue(QStringLiteral(":reportId"), reportId);
    query.exec();
}

// Fills the names of definitions already in m_definitions, so those must be loaded first; names of
// other reports are passed over and stay in the table. A failed query leaves the names in memory
// as they were.
void QReportsDatabase::loadItemNames()
{
    QSqlQuery query(*m_manager->database());
    // Rows come in ascending number, so if a report has the same name twice the higher number is
    // inserted last and wins.
    if (!query.exec(QStringLiteral("SELECT nameId, reportId, name FROM reportItemNames ORDER BY "
                                   "nameId")))
        return;
    while (query.next()) {
        const auto definition = m_definitions.find(query.value(1).toInt());
        if (definition != m_definitions.end())
            definition->itemNames.insert(query.value(2).toString(), query.value(0).toInt());
    }
}

// Answers from the database thread in one pass over the rows. The command is finished once on
// either path: as failed before a response is built, or as succeeded after the last row.
void QReportsDatabase::onGetStatus(int, IfReportGetStatus *command)
{
    const QReportGetStatusReq *request = qCmdRequest<QReportGetStatus>(command);
    QSqlQuery query(*m_manager->database());
    // The rows are read once from first to last with next(), so the driver need not keep them for
    // going back. This has to be set before the query is executed.
    query.setForwardOnly(true);
    if (!query.prepare(QStringLiteral("SELECT date, deviceId, reportId, status, error FROM "
                                      "reportStatus WHERE date >= :date AND status <= :status "
                                      "ORDER BY date DESC, reportId ASC")))
        logSqlError(query);
    const QDateTime from = QDateTime::fromMSecsSinceEpoch(request->from);
    // A start of 2026-12-02 10:00 lists days from the 3rd on; a start of exactly 00:00 on the 2nd
    // includes the 2nd.
    query.bindValue(QStringLiteral(":date"), dialect().dateValue(firstDayFrom(from)));
    // One statement serves both cases: the limit 0 leaves the open and failed rows, the limit 1
    // lets both states through.
    query.bindValue(QStringLiteral(":status"), request->errorsOnly ? 0 : 1);
    if (!exec(query)) {
        command->finish(QCmdResult::Failed);
        return;
    }
    QReportGetStatusRes *response = qCmdResponse<QReportGetStatus>(command);
    while (query.next()) {
        QReportStatusInfo info;
        // Only the day is taken from the column and sent as its local midnight, so the receiver
        // gets the start of the day in the server's time zone.
        info.date = QDateTime(QDatabaseDialect::readDateTime(query.value(0)).date(), QTime(0, 0))
                        .toMSecsSinceEpoch();
        info.deviceId = query.value(1).toString();
        info.reportId = query.value(2).toInt();
        info.status = query.value(3).toInt() != 0;
        info.error = query.value(4).toString();
        // Names are looked up at query time and are not stored with the status. A recorder or
        // report that is no longer known gives the name of a default entry, and its row is still
        // listed.
        info.deviceName = m_dvrs.value(info.deviceId).name;
        info.reportName = m_definitions.value(info.reportId).description;
        response->status.append(info);
    }
    command->finish(QCmdResult::Succeeded);
}

// Deletes what is older than the time from the data and status tables; item names stay, so their
// numbers remain valid for later rows.
void QReportsDatabase::cleanup(qint64 to)
{
    // Cuts the limit to the whole second. For 10:00:00.500 it becomes 10:00:00, so a row stored at
    // 10:00:00 stays and one at 09:59:59 goes.
    const QDateTime t = QDateTime::fromMSecsSinceEpoch(to - to % 1000);
    QSqlDatabase &db = *m_manager->database();
    QSqlQuery data(db);
    if (!data.prepare(QStringLiteral("DELETE FROM reportData WHERE date < :to")))
        logSqlError(data);
    data.bindValue(QStringLiteral(":to"), dialect().dateTimeValue(t));
    exec(data);
    QSqlQuery status(db);
    if (!status.prepare(QStringLiteral("DELETE FROM reportStatus WHERE date < :to")))
        logSqlError(status);
    // A limit of 10:00 on the 2nd becomes the 3rd here, so the status of the 2nd goes although
    // data from 10:00 on that day stays. A limit of exactly midnight keeps the status of that day.
    status.bindValue(QStringLiteral(":to"), dialect().dateValue(firstDayFrom(t)));
    exec(status);
}

// Copies the selected rows in batches and returns true only when the copy ran to its end. The
// select must have the placeholders :from and :to, and its columns must match the question marks
// of insertText in number and order. The insert must begin "INSERT INTO table", because the table
// name for the report is cut from its third word. A stop returns false without a report; a failed
// select or final commit is reported first.
bool QReportsDatabase::backupTable(QSqlDatabase &target, const QString &select,
    const QString &insertText, int columns, const QStringList &messages, qint64 from, qint64 to)
{
    // messages: preparing, starting, copying, done.
    auto progress
        = [this](const QString &message) { m_manager->setBackupState(message, m_backupStep++); };
    progress(messages[0]);
    QSqlQuery source(*m_manager->database());
    source.setForwardOnly(true);
    source.prepare(select);
    const QDateTime fromTime = QDateTime::fromMSecsSinceEpoch(from);
    const QDateTime toTime = QDateTime::fromMSecsSinceEpoch(to);
    // The text of the select decides how the limits are bound: whole days for the status table,
    // date-times for the data.
    if (select.contains(QLatin1String("reportStatus"))) {
        // BETWEEN includes both ends. A day's start is not before the lower limit from
        // firstDayFrom on, and not after the upper limit up to that limit's own day, so 12:00 on
        // the 1st to 12:00 on the 3rd copies the 2nd and the 3rd.
        source.bindValue(QStringLiteral(":from"), dialect().dateValue(firstDayFrom(fromTime)));
        source.bindValue(QStringLiteral(":to"), dialect().dateValue(toTime.date()));
    } else {
        source.bindValue(QStringLiteral(":from"), dialect().dateTimeValue(fromTime));
        source.bindValue(QStringLiteral(":to"), dialect().dateTimeValue(toTime));
    }
    // The table's name, for what the backup reports.
    const QString table
        = insertText.section(QLatin1Char(' '), 2, 2).section(QLatin1Char('('), 0, 0);
    if (!source.exec()) {
        progress(source.lastError().text());
        m_manager->reportBackup(table, 0, source.lastError().text());
        return false;
    }
    // The select may have taken long, so a stop is looked for again before a transaction is opened
    // on the target.
    if (m_manager->isBackupStopped())
        return false;
    QSqlQuery insert(target);
    if (!insert.prepare(insertText))
        logSqlError(insert);
    progress(messages[1]);
    // Rows are committed in batches rather than one by one; this opens the first batch.
    target.transaction();
    int counter = 0;
    qint64 copied = 0;
    bool stopped = false;
    while (source.next()) {
        if (m_manager->isBackupStopped()) {
            stopped = true;
            break;
        }
        // The first 1001 rows raise the counter; row 1002 finds it full, commits them and starts a
        // new batch with itself. With 1100 rows there is one commit here and the last 99 rows are
        // committed after the loop.
        if (counter < 1001) {
            ++counter;
        } else {
            progress(messages[2]);
            target.commit();
            target.transaction();
            counter = 0;
        }
        // Values are bound by position, so the order of the select's columns decides which column
        // of the target each one reaches.
        for (int i = 0; i < columns; ++i)
            insert.addBindValue(source.value(i));
        if (exec(insert))
            ++copied;
    }
    // Commits the last, partly filled batch, after a stop too. Its failure is reported unless the
    // backup was stopped, since a stopped copy reports no result.
    if (!target.commit() && !stopped) {
        m_manager->reportBackup(table, copied, target.lastError().text());
        return false;
    }
    // Asks again because a stop may arrive after the last row was read; the table must then not be
    // reported as done.
    if (stopped || m_manager->isBackupStopped())
        return false;
    m_manager->reportBackup(table, copied, QString());
    progress(messages[3]);
    return true;
}

// Copies data, then status, then item names, and gives up at the first part that fails or is
// stopped. The target must be an open connection, as it is dereferenced at once.
void QReportsDatabase::backup(QSqlDatabase *target, qint64 from, qint64 to)
{
    // The step number runs on through all three tables, so it is reset here and not in
    // backupTable.
    m_backupStep = 0;
    createTables(*target);
    if (!backupTable(*target,
            QStringLiteral("SELECT reportId, date, deviceId, source, nameId, count, value1, "
                           "value2, value3, value4, value5 FROM reportData WHERE date BETWEEN "
                           ":from AND :to"),
            QStringLiteral("INSERT INTO reportData (reportId, date, deviceId, source, nameId, "
                           "count, value1, value2, value3, value4, value5) VALUES (?, ?, ?, ?, "
                           "?, ?, ?, ?, ?, ?, ?)"),
            11,
            {QStringLiteral("Preparing reports backup"), QStringLiteral("Starting reports backup"),
                QStringLiteral("Copying reports"), QStringLiteral("Reports backed up")},
            from, to))
        return;
    // The table name in this select is also what makes backupTable bind whole days.
    if (!backupTable(*target,
            QStringLiteral("SELECT date, deviceId, reportId, status, error FROM reportStatus "
                           "WHERE date BETWEEN :from AND :to"),
            QStringLiteral("INSERT INTO reportStatus(date, deviceId, reportId, status, error) "
                           "VALUES (?, ?, ?, ?, ?)"),
            5,
            {QStringLiteral("Preparing reports status backup"),
                QStringLiteral("Starting reports status backup"),
                QStringLiteral("Copying reports status"),
                QStringLiteral("Reports status backed up")},
            from, to))
        return;

    auto progress
        = [this](const QString &message) { m_manager->setBackupState(message, m_backupStep++); };
    progress(QStringLiteral("Preparing item names backup"));
    QSqlQuery source(*m_manager->database());
    source.setForwardOnly(true);
    // Names have no date, so all of them are copied, even those whose rows lie outside the period.
    if (!source.exec(QStringLiteral("SELECT nameId, reportId, name FROM reportItemNames"))) {
        progress(source.lastError().text());
        m_manager->reportBackup(QStringLiteral("reportItemNames"), 0, source.lastError().text());
        return;
    }
    if (m_manager->isBackupStopped())
        return;
    struct Name
    {
        // Kept as QVariant, so the values pass from source to target without a conversion in
        // between.
        QVariant id, reportId, name;
    };
    // The names are needed twice, for the delete and for the insert, while the forward-only query
    // can be read once.
    QList<Name> names;
    while (source.next())
        names.append({source.value(0), source.value(1), source.value(2)});
    // Numbers already present in the target are removed first; otherwise inserting the same nameId
    // again would break its primary key.
    QSqlQuery remove(*target);
    remove.prepare(QStringLiteral("DELETE FROM reportItemNames WHERE nameId = :id"));
    for (const Name &name : qAsConst(names)) {
        if (m_manager->isBackupStopped())
            return;
        remove.bindValue(QStringLiteral(":id"), name.id);
        exec(remove);
    }
    progress(QStringLiteral("Starting item names backup"));
    const QDatabaseDialect &d = dialect();
    // The copied names must keep their numbers, because the copied reportData rows refer to them.
    // The dialect's statements prepare the identity column for explicit values.
    for (const QString &statement : d.identityInsertBegin(QStringLiteral("reportItemNames")))
        QSqlQuery(*target).exec(statement);
    QSqlQuery insert(*target);
    if (!insert.prepare(
            QStringLiteral("INSERT INTO reportItemNames(nameId, reportId, name) VALUES (?, ?, ?)")))
        logSqlError(insert);
    // A stop ends the loop instead of leaving the method, so the closing statements below still
    // run. The numbers are explicit, so going through the list backwards does not change them.
    for (int i = names.size() - 1; i >= 0 && !m_manager->isBackupStopped(); --i) {
        insert.addBindValue(names[i].id);
        insert.addBindValue(names[i].reportId);
        insert.addBindValue(names[i].name);
        exec(insert);
    }
    // Runs after a stop as well, to pair with the statements of identityInsertBegin on the same
    // connection.
    for (const QString &statement :
        d.identityInsertEnd(QStringLiteral("reportItemNames"), QStringLiteral("nameId")))
        QSqlQuery(*target).exec(statement);
    if (!m_manager->isBackupStopped()) {
        m_manager->reportBackup(QStringLiteral("reportItemNames"), names.size(), QString());
        progress(QStringLiteral("Item names backed up"));
    }
}
