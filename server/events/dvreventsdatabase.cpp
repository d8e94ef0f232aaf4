/*
 * Stores queued recorder events in the dvrEvents table and serves browsing, cleanup and backup of
 * it. The main path runs from the queue's notification through drain to storeBatch, which writes
 * the rows and the journal mark in one transaction where it can and publishes the events after the
 * commit. After a failure the batch returns to the head of the queue, the connection is reopened
 * and a timer tries again. A row with time2 = 0 is an open event. Storing needs the manager that
 * init sets and exit clears, so init precedes start and stop precedes exit.
 */
#include "server/events/dvreventsdatabase.h"

#include "server/events/dvreventjournal.h"
#include "server/events/dvreventqueue.h"

#include "server/database/databasedialect.h"
#include "server/database/databasetablecopy.h"

#include "messages/dvr_events_messages/dvreventsmessages.h"

#include "dvrcontroller/ifdvrcontroller.h"

#include "media/deviceinfo.h"

#include "framework/cmd.h"
#include "framework/msg.h"

#include "core/corecallback.h"
#include "core/coretask.h"
#include "core/ifapp.h"
#include "core/ifapplog.h"
#include "core/ifcmdline.h"
#include "core/ifdeviceinfo.h"
#include "core/ifdevicemanager.h"
#include "core/ifobjectmanager.h"
#include "core/ifplugin.h"
#include "core/ifuserex.h"
#include "core/objectproxyobserver.h"
#include "core/timefunctions.h"

#include <QDateTime>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>

namespace {
const QString kDatabaseSource = QStringLiteral("DvrEventsDatabase");
const QString kWriterSource = QStringLiteral("DvrEventDatabase");
const QString kTable = QStringLiteral("dvrEvents");
const QString kMarkTable = QStringLiteral("dvrEventsJournal");
// rowValues lists its values in this order, and readRow and the SELECT in onBrowse use it with the
// id in front. A new column has to be added to all of them, to CREATE TABLE and to the placeholder
// counts 15 and 16. backup splits this text at comma plus space, so the separator matters too.
const QString kColumns = QStringLiteral(
    "time1, time2, localTime1, localTime2, dvrId, sourceType, source, sourceName, userName, "
    "type, severity, message, value, flags, data");
constexpr qint32 kSystemRunning = 11;

qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

// Qt binds a null QString as NULL, which the NOT NULL columns refuse and which no "=" in a WHERE
// clause matches. The lookups in storeEvent, closeOpenEvents and onBrowse therefore turn a null id
// into the empty text just as this does.
QVariantList rowValues(const QDvrEvent &e)
{
    // dvrId and sourceType are never NULL.
    return {e.time1, e.time2, e.localTime1, e.localTime2, e.dvrId.isNull() ? QString("") : e.dvrId,
        e.sourceType.isNull() ? QString("") : e.sourceType, e.source, e.sourceName, e.user, e.type,
        e.severity, e.message, e.value, e.flags, e.data};
}

QDvrEvent readRow(const QSqlQuery &q)
{
    QDvrEvent e;
    e.id = q.value(0).toLongLong();
    e.time1 = q.value(1).toLongLong();
    e.time2 = q.value(2).toLongLong();
    e.localTime1 = q.value(3).toLongLong();
    e.localTime2 = q.value(4).toLongLong();
    e.dvrId = q.value(5).toString();
    e.sourceType = q.value(6).toString();
    e.source = q.value(7).toInt();
    e.sourceName = q.value(8).toString();
    e.user = q.value(9).toString();
    e.type = q.value(10).toInt();
    e.severity = q.value(11).toInt();
    e.message = q.value(12).toString();
    e.value = q.value(13).toLongLong();
    e.flags = q.value(14).toLongLong();
    e.data = q.value(15).toString();
    return e;
}

// For example, 3 gives "?, ?, ?"; 0 gives an empty text.
QString placeholders(int count)
{
    QStringList marks;
    for (int i = 0; i < count; ++i)
        marks.append(QStringLiteral("?"));
    return marks.join(QStringLiteral(", "));
}
} // namespace

// A null context means no user to check, and everything is allowed. A context that is not a user
// is refused, as is a user without the DvrEvents right on the event's recorder.
bool isEventAllowed(const QDvrEvent &event, IfUnknownObject *context)
{
    if (!context)
        return true;
    auto user = QIfHolder<IfUserEx>::adopt(qIfCast<IfUserEx>(context));
    return user && user->hasRight(event.dvrId, QStringLiteral("DvrEvents"), -1);
}

bool QDvrEventFilter::queryInterface(const QIfId &id, void **out)
{
    return qIfQueryCounted<IfMsgFilter, IfUnknownObject>(this, id, out);
}

// Passes the message on unchanged, with an added reference for whoever receives it through out.
// False leaves out untouched: the message is not an event notification, carries no data, or
// concerns a recorder whose events this user may not see.
bool QDvrEventFilter::filter(IfUnknownObject *user, IfUnknownObject *, IfMsg *message, IfMsg **out)
{
    auto notify = QIfHolder<IfDvrEventNotify>::adopt(qIfCast<IfDvrEventNotify>(message));
    if (!notify || !out)
        return false;
    const QDvrEventNotifyData *data = qMsgData<QDvrEventNotify>(notify.get());
    if (!data || !isEventAllowed(data->event, user))
        return false;
    message->addRef();
    *out = message;
    return true;
}

QDvrEventsDatabase::QDvrEventsDatabase(IfApp *app, const QString &objectPath,
    std::shared_ptr<QDvrEventQueue> queue, qint32 serverFlag,
    std::shared_ptr<QDvrEventJournal> journal)
    : m_app(app)
    , m_path(objectPath)
    , m_queue(std::move(queue))
    , m_serverFlag(serverFlag)
    , m_journal(std::move(journal))
    , m_filter(new QDvrEventFilter)
{
    // The owner is the text after the last ".." of the path: for "events..main", at is 6 and
    // mid(8) gives "main". Without ".." it stays empty. init uses it for the observer and for the
    // administrator rule of onNotify.
    const int at = m_path.lastIndexOf(QLatin1String(".."));
    m_owner = at >= 0 ? m_path.mid(at + 2) : QString();
}

QDvrEventsDatabase::~QDvrEventsDatabase() = default;

bool QDvrEventsDatabase::queryInterface(const QIfId &id, void **out)
{
    return qIfQueryCounted<IfDatabasePlugin, IfUnknownObject>(this, id, out);
}

// Connects the object to its path. The controller plug-in is optional: completeSourceName tests
// the pointer before using it. The handlers are added before attachPath, so no message can arrive
// at the path while one of them is still missing.
void QDvrEventsDatabase::init(IfDatabaseManagerEx *manager)
{
    m_manager = manager;
    void *controller = nullptr;
    if (m_app->pluginManager()
        && m_app->pluginManager()->queryPlugin(
            QStringLiteral("DvrController"), IfDvrController::kId, &controller))
        m_controller = static_cast<IfDvrController *>(controller);
    m_observer = std::make_unique<QObjectProxyObserver>(manager->taskScheduler(), m_owner);
    // The rule here only admits the caller; which recorders' events the caller gets is decided in
    // onBrowse.
    m_observer->addHandler(
        this, &QDvrEventsDatabase::onBrowse, QObjectProxyAccessRule::deviceAccess(QString()));
    m_observer->addHandler(
        this, &QDvrEventsDatabase::onNotify, QObjectProxyAccessRule::administratorOf(m_owner));
    m_observer->attachPath(m_app->objectManager(), m_path);
}

// Detaches the observer first, so that no handler runs into the cleared manager. Afterwards drain
// and closeOpenEvents return false at their check of m_manager, and publish does nothing without
// an observer.
void QDvrEventsDatabase::exit()
{
    if (m_observer)
        m_observer->detach();
    m_observer.reset();
    m_manager = nullptr;
    m_controller = nullptr;
}

// Creates only what is missing, so it can run at each start. The database is a parameter because
// backup also calls this for its target; the dialect is the manager's in both cases.
void QDvrEventsDatabase::createTables(QSqlDatabase &db)
{
    const QDatabaseDialect &d = m_manager->dialect();
    const QStringList tables = d.tableNames(db);
    if (!QDatabaseDialect::containsTable(tables, kTable)) {
        // NVARCHAR is SQL Server's; the other back ends keep Unicode in VARCHAR.
        const QString name = d.kind() == QDatabaseDialect::Kind::SqlServer
            ? QStringLiteral("NVARCHAR(255)")
            : QStringLiteral("VARCHAR(255)");
        QSqlQuery create(db);
        if (!create.exec(
                QStringLiteral("CREATE TABLE dvrEvents (id %1, time1 BIGINT, time2 BIGINT, "
                               "localTime1 BIGINT, localTime2 BIGINT, dvrId VARCHAR(255) NOT NULL, "
                               "sourceType VARCHAR(32) NOT NULL, source INT, sourceName %3, "
                               "userName %3, type INT, severity INT, message %2, value BIGINT, "
                               "flags BIGINT, data %2)")
                    .arg(d.identityPrimaryKey(), d.textMax(), name)))
            m_manager->logSqlError(create, kDatabaseSource);
        QSqlQuery(db).exec(QStringLiteral("CREATE INDEX dvrEventTimeIdx1 ON dvrEvents(time1)"));
        QSqlQuery(db).exec(QStringLiteral("CREATE INDEX dvrEventTimeIdx2 ON dvrEvents(time2)"));
        // Serves the search for the open event in storeEvent, which compares exactly these five
        // columns. With dvrId in front it also lets storedDvrIds step from one recorder to the
        // next.
        QSqlQuery(db).exec(QStringLiteral(
            "CREATE INDEX dvrEventMultiIdx ON dvrEvents(dvrId, sourceType, source, type, value)"));
        QSqlQuery(db).exec(
            QStringLiteral("CREATE INDEX dvrEventLocalTimeIdx ON dvrEvents(localTime1)"));
    }
    // One row for each journal, holding the highest sequence number whose event is in dvrEvents.
    // Checked apart from the event table, so a database that has only the older of the two gets
    // the other.
    if (!QDatabaseDialect::containsTable(tables, kMarkTable))
        QSqlQuery(db).exec(QStringLiteral("CREATE TABLE dvrEventsJournal (journalId "
                                          "VARCHAR(64) NOT NULL PRIMARY KEY, seq BIGINT)"));
}

// Prepares the tables, reads the journal mark, and only then sets up the tasks and drains the
// queue. The mark has to be known before the first batch, since storeBatch uses it to skip
// journaled events that are already stored.
void QDvrEventsDatabase::start()
{
    QSqlDatabase &db = *m_manager->database();
    const QDatabaseDialect &d = m_manager->dialect();
    if (m_app->cmdLine()->value(QStringLiteral("dvrEvents.createDatabaseSchema"), 0).toInt() == 1) {
        m_app->log()->log(QStringLiteral("Recreating DVR events database schema.\r\n"
                                         "REMOVING ALL DATABASE TABLES!"),
            QStringLiteral("DVR Events"), QStringLiteral("Core"));
        QSqlQuery(db).exec(d.dropTableIfExists(kTable));
    }
    if (!m_manager->isReadOnly())
        createTables(db);
    m_journalMark = readJournalMark();
    // Reports the mark again, for the case that the last run ended after the commit but before the
    // journal was told.
    if (m_journal && m_journalMark > 0)
        m_journal->committed(m_journalMark);

    releaseStatements();
    IfTaskScheduler *scheduler = m_manager->taskScheduler();
    m_callback = std::make_unique<QCoreCallback>(scheduler);
    m_callback->connect(m_queue->notifier(), this, &QDvrEventsDatabase::onQueueNotified);
    m_writer = std::make_unique<QCoreTask>(scheduler);
    m_writer->set(this, &QDvrEventsDatabase::writeQueuedEvents);
    m_retry = std::make_unique<QCoreTask>(scheduler);
    m_retry->set(this, &QDvrEventsDatabase::retryStore);
    m_failed = false;
    // Rows still open from an earlier run are closed before the queue is written. In the opposite
    // order the open events waiting in the queue would be closed as soon as they were stored.
    closeOpenEvents(nullptr);
    writeQueuedEvents();
}

// Removes the notification and both timers first, so that nothing starts another drain. The last
// write then makes a single attempt: without m_writer and m_retry no timer is armed, and what
// cannot be stored stays in the queue. Closing comes after writing, so that events stored just now
// are closed as well.
void QDvrEventsDatabase::stop()
{
    m_callback.reset();
    m_writer.reset();
    m_retry.reset();
    m_failed = false;
    writeQueuedEvents();
    closeOpenEvents(nullptr);
    releaseStatements();
}

// Prepared statements belong to their connection, so they are released before it is reopened. The
// next storeBatch prepares the insert and the id query anew, and insertChunk its multi-row
// statement.
void QDvrEventsDatabase::releaseStatements()
{
    m_insert.reset();
    m_lastId.reset();
    m_chunkInsert.reset();
}

// A negative msec stands for the configured interval, one minute by default. Does nothing once
// stop has removed the writer, which lets writeQueuedEvents call it in any state.
void QDvrEventsDatabase::armWriter(int msec)
{
    if (!m_writer)
        return;
    if (msec < 0)
        msec = m_app->cmdLine()->value(QStringLiteral("dvrEvents.writerIntervalMs"), 60000).toInt();
    m_writer->postDelayed(qMax(1, msec));
}

// While a store has failed, new events do not trigger another try; otherwise each arriving event
// would reopen the connection. The retry task or the periodic writer clears the flag and tries
// again.
void QDvrEventsDatabase::onQueueNotified()
{
    if (!m_failed)
        drain();
}

// The periodic pass, also used by start and stop. It clears m_failed, so it makes a try even while
// a retry is pending, and arms itself again whatever the result.
void QDvrEventsDatabase::writeQueuedEvents()
{
    const int waiting = m_queue->size();
    if (waiting > 0)
        m_app->log()->log(QStringLiteral("Writing %1 enqueued events ...").arg(waiting),
            kWriterSource, QStringLiteral("Core"));
    m_failed = false;
    drain(); // a failure arms the retry
    if (waiting > 0)
        m_app->log()->log(QStringLiteral("%1 enqueued events left.").arg(m_queue->size()),
            kWriterSource, QStringLiteral("Core"));
    armWriter(-1);
}

// Stores batch after batch until the queue is empty, which returns true, or until one fails, which
// puts that batch back and returns false. Events that arrive during the loop are picked up by its
// later rounds.
bool QDvrEventsDatabase::drain()
{
    if (!m_manager)
        return false;
    while (true) {
        QList<QDvrQueuedEvent> batch = m_queue->takeBatch(kBatchSize);
        if (batch.isEmpty())
            return true;
        if (!storeBatch(batch)) {
            // A failed transaction may live on in the driver, which would
            // then commit each statement of the next try on its own (and a
            // failed try again would store its rows twice): the next try
            // gets the connection afresh, and prepares afresh.
            releaseStatements();
            m_manager->reopenDatabase();
            // storeBatch may have shortened the batch to one event and put the others back
            // already. Adding only what is left in batch, in front of them, restores the old order
            // without duplicates.
            m_queue->requeueFront(batch);
            ++m_failedTries;
            if (!m_summaryLog.isValid() || m_summaryLog.hasExpired(kFailureLogMs)) {
                m_summaryLog.start();
                m_app->log()->log(
                    (m_diskFull ? QStringLiteral("The database disk is full: %1 events wait to "
                                                 "be stored (tried %2 times)")
                                : QStringLiteral("Storing events failed: %1 events wait to be "
                                                 "stored (tried %2 times)"))
                        .arg(m_queue->size())
                        .arg(m_failedTries),
                    kDatabaseSource, QStringLiteral("Core"));
            }
            // Arms the retry once per failure: retryStore clears m_failed before it drains, so a
            // further failure arms it again. During stop there is no retry task, and only the flag
            // is set.
            if (!m_failed && m_retry) {
                m_failed = true;
                m_retry->postDelayed(qMax(
                    1, m_app->cmdLine()->value(QStringLiteral("dvrEvents.retryMs"), 5000).toInt()));
            }
            m_failed = true;
            return false;
        }
        // The first batch stored after failures ends the episode. Clearing the last error and the
        // summary timer makes the next failure appear in the log at once, even if its text is the
        // same.
        if (m_failedTries > 0) {
            m_app->log()->log(
                QStringLiteral("Events are stored again after %1 failed tries").arg(m_failedTries),
                kDatabaseSource, QStringLiteral("Core"));
            m_failedTries = 0;
            m_summaryLog.invalidate();
            m_lastLoggedError.clear();
        }
    }
}

// The disk-full flag is set even when the line itself is held back, because drain chooses its
// summary text by it.
void QDvrEventsDatabase::logStoreError(const QSqlQuery &query)
{
    if (QDatabaseDialect::isDiskFull(query.lastError()))
        m_diskFull = true;
    if (shouldLogError(query.lastError().text()))
        m_manager->logSqlError(query, kDatabaseSource);
}

// m_failedTries is raised by drain only after a batch has failed, so the first failure of an
// episode finds it at 0 and is logged. A change of text restarts the timer, so two alternating
// errors are both logged each time.
bool QDvrEventsDatabase::shouldLogError(const QString &text)
{
    // While the store keeps failing for the same reason, that reason is
    // logged once a minute; a new one at once.
    if (m_failedTries > 0 && text == m_lastLoggedError && m_failureLog.isValid()
        && !m_failureLog.hasExpired(kFailureLogMs))
        return false;
    m_lastLoggedError = text;
    m_failureLog.start();
    return true;
}

void QDvrEventsDatabase::retryStore()
{
    m_failed = false;
    drain();
}

// Stores the batch in order and returns true only when it is complete. On false the transaction,
// if there was one, is rolled back and the caller has to requeue batch, which may then hold fewer
// events than it was given. Ids and changed times live in the copies in stored, so the entries in
// batch stay fit for another try.
bool QDvrEventsDatabase::storeBatch(QList<QDvrQueuedEvent> &batch)
{
    QSqlDatabase &db = *m_manager->database();
    m_diskFull = false;
    if (!db.isOpen())
        return false;
    const bool transaction = db.transaction();
    if (!transaction && batch.size() > 1) {
        // Without a transaction a failure could not be undone: one event at
        // a time, the rest waits at the head of the queue.
        m_queue->requeueFront(batch.mid(1));
        batch = batch.mid(0, 1);
    }
    // The statements are prepared once, at the first batch after the start,
    // and kept until the stop.
    if (!m_insert) {
        m_insert = std::make_unique<QSqlQuery>(db);
        m_insert->prepare(
            QStringLiteral("INSERT INTO dvrEvents(%1) VALUES(%2)").arg(kColumns, placeholders(15)));
        m_lastId = std::make_unique<QSqlQuery>(db);
        m_lastId->prepare(m_manager->dialect().lastIdentityQuery(kTable, QStringLiteral("id")));
    }
    // Plain insertions wait in stored until an event that must see them in
    // the table (a closing one, type 11) or the end of the batch, and go in
    // multi-row statements. Without a transaction one event is stored alone.
    const bool bulk
        = transaction && m_manager->dialect().kind() != QDatabaseDialect::Kind::SqlServer;
    qint64 highest = 0;
    QList<QDvrEvent> stored;
    stored.reserve(batch.size());
    int pending = 0; // the last entries of stored, not inserted yet
    // Inserts the tail of stored that has no rows yet. With 10 entries and 3 pending, first is 7
    // and entries 7 to 9 are written; with none pending it succeeds without a statement. Clearing
    // pending first does no harm, as a failure ends the whole batch.
    const auto insertPending = [&] {
        const int first = stored.size() - pending;
        pending = 0;
        return first == stored.size() || insertEvents(stored, first, stored.size() - first);
    };
    bool ok = true;
    for (const QDvrQueuedEvent &entry : qAsConst(batch)) {
        // With the mark at 40, entries 39 and 40 are skipped and 41 is stored; 0 is never skipped.
        // The mark stands for all lower numbers too, so journaled events have to be queued in
        // rising order.
        if (entry.journalSeq > 0 && entry.journalSeq <= m_journalMark)
            continue; // stored before the journal could be trimmed
        QDvrEvent event = entry.event;
        if (bulk && event.time1 != 0 && event.type != kSystemRunning) {
            stored.append(event);
            ++pending;
        } else {
            // storeEvent may search for or close rows of events earlier in this batch, so those
            // have to be in the table first. It also fills in the id of its event, which is why
            // the copy is appended only afterwards.
            if (!insertPending() || !storeEvent(event)) {
                ok = false;
                break;
            }
            stored.append(event);
        }
        highest = qMax(highest, entry.journalSeq);
    }
    if (ok)
        ok = insertPending();
    // Written in the same transaction as the rows, so both are committed or neither is. If the
    // program ends before the journal is trimmed, the mark read at the next start keeps the events
    // from being stored twice.
    if (ok && highest > m_journalMark)
        ok = saveJournalMark(highest);
    if (!ok) {
        if (transaction)
            db.rollback();
        return false;
    }
    if (transaction && !db.commit()) {
        if (QDatabaseDialect::isDiskFull(db.lastError()))
            m_diskFull = true;
        if (shouldLogError(db.lastError().text()))
            m_app->log()->log(
                QStringLiteral("SQL ERROR\r\nCOMMIT\r\n%1").arg(db.lastError().text()),
                kDatabaseSource, QStringLiteral("Core"));
        db.rollback();
        return false;
    }
    // Ids of a rolled-back batch are handed out again; the published ones
    // are final only now.
    if (highest > m_journalMark) {
        m_journalMark = highest;
        if (m_journal)
            m_journal->committed(highest);
    }
    for (const QDvrEvent &event : qAsConst(stored))
        publish(event);
    return true;
}

// Without a journal there is nothing to keep, which counts as success. The values are bound in the
// order of the column list: journal id, then number.
bool QDvrEventsDatabase::saveJournalMark(qint64 seq)
{
    if (!m_journal)
        return true;
    const QDatabaseDialect &d = m_manager->dialect();
    QSqlQuery query(*m_manager->database());
    query.prepare(d.upsert(kMarkTable, {QStringLiteral("journalId"), QStringLiteral("seq")},
        {QStringLiteral("journalId")}, {QStringLiteral("?"), QStringLiteral("?")}));
    query.addBindValue(m_journal->id());
    query.addBindValue(seq);
    if (!query.exec()) {
        logStoreError(query);
        return false;
    }
    return true;
}

// Returns 0 without a journal, without a row for it, or when the query fails; with 0 no journaled
// entry is skipped.
qint64 QDvrEventsDatabase::readJournalMark()
{
    if (!m_journal)
        return 0;
    QSqlQuery query(*m_manager->database());
    query.prepare(QStringLiteral("SELECT seq FROM dvrEventsJournal WHERE journalId = ?"));
    query.addBindValue(m_journal->id());
    if (!query.exec()) {
        logStoreError(query);
        return 0;
    }
    return query.next() ? query.value(0).toLongLong() : 0;
}

// Inserts one row and sets event.id from the connection's last identity. The shared statements are
// used when storeBatch has prepared them, and temporary ones otherwise. If only the id cannot be
// read, the row still counts as stored and event.id keeps its former value.
bool QDvrEventsDatabase::insertEvent(QDvrEvent &event)
{
    // Prepared once per batch (or per call outside one).
    std::unique_ptr<QSqlQuery> own;
    if (!m_insert) {
        own = std::make_unique<QSqlQuery>(*m_manager->database());
        own->prepare(
            QStringLiteral("INSERT INTO dvrEvents(%1) VALUES(%2)").arg(kColumns, placeholders(15)));
    }
    QSqlQuery &query = m_insert ? *m_insert : *own;
    const QVariantList values = rowValues(event);
    for (int i = 0; i < values.size(); ++i)
        query.bindValue(i, values[i]);
    if (!query.exec()) {
        logStoreError(query);
        return false;
    }
    // The id is read on the same connection, inside the batch's transaction.
    std::unique_ptr<QSqlQuery> ownId;
    if (!m_lastId) {
        ownId = std::make_unique<QSqlQuery>(*m_manager->database());
        ownId->prepare(m_manager->dialect().lastIdentityQuery(kTable, QStringLiteral("id")));
    }
    QSqlQuery &id = m_lastId ? *m_lastId : *ownId;
    if (id.exec() && id.next())
        event.id = id.value(0).toLongLong();
    // Ends the read of the kept query, so that its open result does not linger on the connection
    // until the next use.
    id.finish();
    return true;
}

// Writes count entries starting at first, in chunks: for twice kRowsPerStatement plus 5 rows, two
// full statements and one of 5. False can leave earlier chunks written, so it needs the caller's
// transaction to undo them.
bool QDvrEventsDatabase::insertEvents(QList<QDvrEvent> &events, int first, int count)
{
    if (m_manager->dialect().kind() == QDatabaseDialect::Kind::PostgreSql) {
        // The ids come from the column's own sequence before the rows are
        // written, so that they do not depend on the order in which the
        // server writes rows or returns them.
        QSqlQuery next(*m_manager->database());
        next.setForwardOnly(true);
        // PostgreSQL folds unquoted names to lower case, so the table created as dvrEvents is
        // looked up as dvrevents.
        if (!next.exec(QStringLiteral("SELECT nextval(pg_get_serial_sequence('dvrevents', 'id')) "
                                      "FROM generate_series(1, %1)")
                           .arg(count))) {
            logStoreError(next);
            return false;
        }
        QList<qint64> ids;
        ids.reserve(count);
        while (next.next())
            ids.append(next.value(0).toLongLong());
        if (ids.size() != count) {
            logStoreError(next);
            return false;
        }
        // Sorted, the ids rise with the order of the events. storeEvent depends on that, as it
        // takes the highest id for the latest open event. Gaps left by other users of the sequence
        // do no harm.
        std::sort(ids.begin(), ids.end());
        for (int i = 0; i < count; ++i)
            events[first + i].id = ids[i];
    }
    for (int done = 0; done < count; done += kRowsPerStatement)
        if (!insertChunk(events, first + done, qMin(kRowsPerStatement, count - done)))
            return false;
    return true;
}

// Inserts count rows with one statement and makes sure each event has its id: on PostgreSQL the
// ids are already set and are written as a first column, elsewhere they are worked out from the
// last identity.
bool QDvrEventsDatabase::insertChunk(QList<QDvrEvent> &events, int first, int count)
{
    QSqlDatabase &db = *m_manager->database();
    const QDatabaseDialect &d = m_manager->dialect();
    const bool givenIds = d.kind() == QDatabaseDialect::Kind::PostgreSql;
    const auto statement = [&] {
        const QString row = QLatin1Char('(') + placeholders(givenIds ? 16 : 15) + QLatin1Char(')');
        QStringList rows;
        for (int i = 0; i < count; ++i)
            rows.append(row);
        return QStringLiteral("INSERT INTO dvrEvents(%1%2) VALUES %3")
            .arg(givenIds ? QStringLiteral("id, ") : QString(), kColumns,
                rows.join(QStringLiteral(", ")));
    };
    std::unique_ptr<QSqlQuery> ownChunk;
    QSqlQuery *query = nullptr;
    // Only the full-sized statement is worth keeping, since its text is the same each time. A
    // shorter remainder is prepared for this call alone.
    if (count == kRowsPerStatement && m_chunkInsert) {
        query = m_chunkInsert.get();
    } else {
        ownChunk = std::make_unique<QSqlQuery>(db);
        ownChunk->prepare(statement());
        query = ownChunk.get();
        if (count == kRowsPerStatement) // kept until the stop
            m_chunkInsert = std::move(ownChunk);
    }
    // Counts on across the rows: without ids, row 0 binds positions 0 to 14 and row 1 starts at
    // 15; with ids each row takes 16.
    int at = 0;
    for (int i = 0; i < count; ++i) {
        const QDvrEvent &event = events[first + i];
        if (givenIds)
            query->bindValue(at++, event.id);
        for (const QVariant &value : rowValues(event))
            query->bindValue(at++, value);
    }
    if (!query->exec()) {
        logStoreError(*query);
        return false;
    }
    if (givenIds)
        return true;
    // One statement inside the transaction, which holds the write lock: the
    // rows took consecutive ids in their order, the last one is the
    // table's counter.
    std::unique_ptr<QSqlQuery> own;
    if (!m_lastId) {
        own = std::make_unique<QSqlQuery>(db);
        own->prepare(d.lastIdentityQuery(kTable, QStringLiteral("id")));
    }
    QSqlQuery &last = m_lastId ? *m_lastId : *own;
    // Unlike in insertEvent, a missing id fails the batch here, because the ids of all rows are
    // derived from this one.
    if (!last.exec() || !last.next() || last.value(0).isNull()) {
        logStoreError(last);
        last.finish();
        return false;
    }
    const qint64 lastId = last.value(0).toLongLong();
    last.finish();
    // With lastId 120 and count 5, the events get 116, 117, 118, 119 and 120.
    for (int i = 0; i < count; ++i)
        events[first + i].id = lastId - count + 1 + i;
    return true;
}

// Ends open rows at the current time: those of one recorder, or of all when dvrId is null. A
// pointer to a null string is different from a null pointer and means the recorder stored under
// the empty id. Rows that already have an end are not touched.
bool QDvrEventsDatabase::closeOpenEvents(const QString *dvrId)
{
    if (!m_manager || !m_manager->database()->isOpen())
        return false;
    const qint64 now = nowMs();
    QSqlQuery query(*m_manager->database());
    if (dvrId) {
        query.prepare(QStringLiteral("UPDATE dvrEvents SET time2 = ?, localTime2 = ? WHERE dvrId "
                                     "= ? AND time2 = 0"));
        query.addBindValue(now);
        query.addBindValue(msecsUtcToLocal(now));
        query.addBindValue(dvrId->isNull() ? QString("") : *dvrId);
    } else {
        query.prepare(
            QStringLiteral("UPDATE dvrEvents SET time2 = ?, localTime2 = ? WHERE time2 = 0"));
        query.addBindValue(now);
        query.addBindValue(msecsUtcToLocal(now));
    }
    if (!query.exec()) {
        logStoreError(query);
        return false;
    }
    return true;
}

// A time1 other than 0 is a new event and gets a row. With time1 = 0 the event reports an end: it
// closes the latest open row with the same recorder, source, type and value. The event is changed
// on the way, so the caller sees the row's id.
bool QDvrEventsDatabase::storeEvent(QDvrEvent &event)
{
    if (event.time1 != 0) {
        // Closes the recorder's open events before the insert. Afterwards, the new row would be
        // closed too if it is open itself.
        if (event.type == kSystemRunning && !closeOpenEvents(&event.dvrId))
            return false;
        return insertEvent(event);
    }
    QSqlQuery find(*m_manager->database());
    // MAX(id) picks the latest of several open rows, and also returns one row holding NULL when
    // none matches. That is why the value is tested for NULL in addition to next().
    find.prepare(QStringLiteral("SELECT MAX(id) FROM dvrEvents WHERE dvrId = ? AND sourceType = "
                                "? AND source = ? AND type = ? AND value = ? AND time2 = 0"));
    find.addBindValue(event.dvrId.isNull() ? QString("") : event.dvrId);
    find.addBindValue(event.sourceType.isNull() ? QString("") : event.sourceType);
    find.addBindValue(event.source);
    find.addBindValue(event.type);
    find.addBindValue(event.value);
    if (!find.exec()) {
        logStoreError(find);
        return false;
    }
    bool ok = true;
    if (find.next() && !find.value(0).isNull()) {
        // Only the end is written. The event keeps time1 = 0, so it is published as a closing one,
        // with the id of the row it closed.
        event.id = find.value(0).toLongLong();
        QSqlQuery update(*m_manager->database());
        update.prepare(
            QStringLiteral("UPDATE dvrEvents SET time2 = ?, localTime2 = ? WHERE id = ?"));
        update.addBindValue(event.time2);
        update.addBindValue(event.localTime2);
        update.addBindValue(event.id);
        ok = update.exec();
        if (!ok)
            logStoreError(update);
    } else {
        // No open row to close: the end becomes the start as well. An event with time2 = 5000 is
        // stored as 5000 to 5000, so it is not taken for an open one.
        event.time1 = event.time2;
        event.localTime1 = event.localTime2;
        ok = insertEvent(event);
    }
    // The end of this type also ends whatever else is open for the recorder, after its own row has
    // received the reported time.
    if (ok && event.type == kSystemRunning)
        ok = closeOpenEvents(&event.dvrId);
    return ok;
}

// Sends the event to the observers, with the filter attached that checks the receiver's rights.
// The name is completed in the message's copy only, so the table keeps the name as it was
// reported.
void QDvrEventsDatabase::publish(const QDvrEvent &event)
{
    if (!m_observer)
        return;
    QIfHolder<QDvrEventNotify> message = qIoCreate<QDvrEventNotify>(m_app->ioManager());
    if (!message)
        return;
    message->dataRecord().event = event;
    message->setForward(m_filter.get());
    completeSourceName(message->dataRecord().event);
    m_observer->publish(message.get());
}

// Puts a prefix and the number counted from 1 before the name: source 0 of type "video" named
// "Gate" becomes "C1 Gate". Each call adds a prefix, so it may run only once per copy of an event.
// An empty name is looked up first, and stays empty if nothing knows it. Events without a source
// type are left alone.
void QDvrEventsDatabase::completeSourceName(QDvrEvent &event)
{
    if (event.sourceType.isEmpty())
        return;
    if (event.sourceName.isEmpty()) {
        IfDeviceManager *devices = m_app->deviceManager();
        QIfHolder<IfDeviceInfo> device;
        // device() would enter an unknown id into the table: ask first.
        if (devices && devices->deviceIds().contains(event.dvrId)
            && devices->device(event.dvrId, device.slot()) && device) {
            event.sourceName = device->channelName(event.sourceType, event.source);
        } else if (m_controller && m_controller->containsDvr(event.dvrId)) {
            // For a recorder the device manager does not list, the name is read from the schema
            // the controller keeps, through a temporary device that is gone after the lookup.
            const QString schema = m_controller->dvrInfo(event.dvrId).schema;
            if (!schema.isEmpty()) {
                QIfHolder<QDeviceInfo> temporary(new QDeviceInfo(nullptr, nullptr, event.dvrId));
                if (temporary->readXml(schema))
                    event.sourceName = temporary->channelName(event.sourceType, event.source);
            }
        }
    }
    const int number = event.source + 1;
    QString prefixed;
    if (event.sourceType == QLatin1String("video"))
        prefixed = tr("C%1 %2");
    else if (event.sourceType == QLatin1String("audio"))
        prefixed = tr("A%1 %2");
    else if (event.sourceType == QLatin1String("input"))
        prefixed = tr("IN%1 %2");
    else if (event.sourceType == QLatin1String("output"))
        prefixed = tr("OUT%1 %2");
    else
        prefixed = tr("%1 %2");
    event.sourceName = prefixed.arg(number).arg(event.sourceName);
}

// Goes through the queue like the other events, so it is stored in turn with them and survives a
// failed store. It carries no journal number, and a full queue drops it.
void QDvrEventsDatabase::onNotify(int, IfDvrEventNotify *message)
{
    const QDvrEventNotifyData *data = qMsgData<QDvrEventNotify>(message);
    if (data)
        m_queue->enqueue(data->event);
}

// Appends the distinct recorder ids. The recursive query starts at the smallest id and asks for
// the next larger one: stored ids A, A, B give A, B and then NULL, which ends the recursion and is
// filtered out.
bool QDvrEventsDatabase::storedDvrIds(QStringList *ids)
{
    // Each id is one step of the index on dvrId, however many rows it has.
    const QString loose = m_manager->dialect().kind() == QDatabaseDialect::Kind::SqlServer
        ? QStringLiteral("SELECT DISTINCT dvrId FROM dvrEvents")
        : QStringLiteral("WITH RECURSIVE d(id) AS (SELECT MIN(dvrId) FROM dvrEvents UNION ALL "
                         "SELECT (SELECT MIN(dvrId) FROM dvrEvents WHERE dvrId > d.id) FROM d "
                         "WHERE d.id IS NOT NULL) SELECT id FROM d WHERE id IS NOT NULL");
    QSqlQuery query(*m_manager->database());
    query.setForwardOnly(true);
    if (!query.exec(loose)) {
        m_manager->logSqlError(query, kDatabaseSource);
        return false;
    }
    while (query.next())
        ids->append(query.value(0).toString());
    return true;
}

// Answers with the newest matching events, up to the request's limit. Rights are applied twice:
// first by narrowing the recorders in the statement, then for each row read, since the narrowing
// can be left out. Each path finishes the command exactly once.
void QDvrEventsDatabase::onBrowse(int, IfDvrEventBrowse *command)
{
    QDvrEventBrowseReq request = *qCmdRequest<QDvrEventBrowse>(command);
    IfUnknownObject *context = command->context();
    if (context) {
        // The recorders whose events the user may see go into the statement,
        // so that the rows of the others are never read.
        auto user = QIfHolder<IfUserEx>::adopt(qIfCast<IfUserEx>(context));
        QStringList candidates = request.dvrIds;
        if (user && candidates.isEmpty() && !storedDvrIds(&candidates)) {
            command->finish(QCmdResult::Failed);
            return;
        }
        QStringList allowed;
        for (const QString &id : qAsConst(candidates))
            if (user && user->hasRight(id, QStringLiteral("DvrEvents"), -1))
                allowed.append(id);
        // No recorder left to show is an empty answer, not an error. It has to end here, because
        // an empty dvrIds would add no condition to the statement.
        if (allowed.isEmpty()) {
            command->finish(QCmdResult::Succeeded);
            return;
        }
        // A list of every recorder stored restricts nothing; a very long
        // one is left to the check of each row.
        if ((!request.dvrIds.isEmpty() || allowed.size() < candidates.size())
            && allowed.size() <= kMostBrowseIds)
            request.dvrIds = allowed;
    }
    const QDatabaseDialect &d = m_manager->dialect();
    // Matches events that began inside the range, and those still open that began by its end: for
    // 1000 to 2000, an event opened at 500 with time2 = 0 is included.
    QString statement
        = QStringLiteral("SELECT id, time1, time2, localTime1, localTime2, dvrId, sourceType, "
                         "source, sourceName, userName, type, severity, %1, value, flags, %2 FROM "
                         "dvrEvents WHERE ( ( time1 >= :begin AND time1 <= :end ) OR ( time2 = 0 "
                         "AND time1 <= :end2 ) ) ")
              .arg(d.readTextMax(QStringLiteral("message")), d.readTextMax(QStringLiteral("data")));
    // Three types add "AND type IN(:type0, :type1, :type2)"; an empty list adds nothing. Only the
    // names enter the text, and the loops below have to bind the same names over the same counts.
    const auto list = [&](const QString &column, const QString &name, int count) {
        if (count == 0)
            return;
        QStringList marks;
        for (int i = 0; i < count; ++i)
            marks.append(QStringLiteral(":%1%2").arg(name).arg(i));
        statement
            += QStringLiteral(" AND %1 IN(%2) ").arg(column, marks.join(QStringLiteral(", ")));
    };
    list(QStringLiteral("type"), QStringLiteral("type"), request.types.size());
    list(QStringLiteral("severity"), QStringLiteral("severity"), request.severities.size());
    if (request.source >= 0)
        statement += QStringLiteral(" AND source = :source ");
    // The text is bound as a LIKE pattern, so % and _ in the request act as wildcards.
    if (!request.user.isEmpty())
        statement += QStringLiteral("AND userName LIKE :user ");
    list(QStringLiteral("dvrId"), QStringLiteral("dvrId"), request.dvrIds.size());
    statement += QStringLiteral(" ORDER BY time1 DESC");

    QSqlQuery query(*m_manager->database());
    // Rows are read once from front to back, so the driver need not keep the ones already passed.
    query.setForwardOnly(true);
    query.prepare(statement);
    query.bindValue(QStringLiteral(":begin"), request.time1);
    query.bindValue(QStringLiteral(":end"), request.time2);
    query.bindValue(QStringLiteral(":end2"), request.time2);
    for (int i = 0; i < request.types.size(); ++i)
        query.bindValue(QStringLiteral(":type%1").arg(i), request.types[i]);
    for (int i = 0; i < request.severities.size(); ++i)
        query.bindValue(QStringLiteral(":severity%1").arg(i), request.severities[i]);
    if (request.source >= 0)
        query.bindValue(QStringLiteral(":source"), request.source);
    if (!request.user.isEmpty())
        query.bindValue(QStringLiteral(":user"), request.user);
    for (int i = 0; i < request.dvrIds.size(); ++i)
        query.bindValue(QStringLiteral(":dvrId%1").arg(i),
            request.dvrIds[i].isNull() ? QString("") : request.dvrIds[i]);
    if (!query.exec()) {
        m_manager->logSqlError(query, kDatabaseSource);
        command->finish(QCmdResult::Failed);
        return;
    }
    QDvrEventBrowseRes *response = qCmdResponse<QDvrEventBrowse>(command);
    while (query.next()) {
        QDvrEvent event = readRow(query);
        // Comes before the limit check, so rows the user may not see neither use up the limit nor
        // set overflow.
        if (!isEventAllowed(event, context))
            continue;
        // The row beyond the limit is not returned; it only shows that there is more. With a limit
        // of 100, exactly 100 visible rows leave overflow unset and the 101st sets it.
        if (response->events.size() >= request.limit) {
            response->overflow = true;
            break;
        }
        completeSourceName(event);
        response->events.append(event);
    }
    command->finish(QCmdResult::Succeeded);
}

// Deletes events that ended before the given time. The test time2 > 0 keeps open events, however
// long ago they began.
void QDvrEventsDatabase::cleanup(qint64 to)
{
    QSqlQuery query(*m_manager->database());
    query.prepare(QStringLiteral("DELETE FROM dvrEvents WHERE time2 > 0 AND time2 < ?"));
    query.addBindValue(to);
    if (!query.exec())
        m_manager->logSqlError(query, kDatabaseSource);
}

// Copies the events whose end lies between from and to, both included, into target with their ids.
// Open events have the end 0, so a range that starts above 0 leaves them out.
void QDvrEventsDatabase::backup(QSqlDatabase *target, qint64 from, qint64 to)
{
    const QDatabaseDialect &d = m_manager->dialect();
    m_manager->setBackupState(QStringLiteral("Preparing DVR events backup"), 0);
    if (m_manager->isBackupStopped())
        return;
    if (!QDatabaseDialect::containsTable(d.tableNames(*target), kTable))
        createTables(*target);
    // The copy supplies the ids itself, so the target has to accept explicit values in its
    // identity column until the matching end statements have run.
    for (const QString &statement : d.identityInsertBegin(kTable))
        QSqlQuery(*target).exec(statement);
    m_manager->setBackupState(QStringLiteral("Starting DVR events backup"), 1);
    // Windows of about a thousand rows, each committed on its own: a stop
    // or a failure leaves the windows copied before it.
    QDatabaseTableCopy::Spec spec;
    spec.table = kTable;
    spec.columns = (QStringLiteral("id, ") + kColumns).split(QStringLiteral(", "));
    spec.where = QStringLiteral("time2 BETWEEN ? AND ?");
    spec.whereValues = {from, to};
    spec.batchRows = kBackupBatchRows;
    QDatabaseTableCopy copy(*m_manager->database(), *target, d, spec);
    copy.setErrorLog(
        [this](const QSqlQuery &query) { m_manager->logSqlError(query, kDatabaseSource); });
    copy.setStopCheck([this] { return m_manager->isBackupStopped(); });
    qint32 step = 1;
    // A step for every thousand rows copied, as a row-by-row copy counts.
    copy.setProgress([&](qint64 copied) {
        // Rises with each call even when fewer than a thousand rows were added: from step 1, 1000
        // rows copied give 3, 1500 give 4 and 2000 give 5.
        step = qMax(step + 1, qint32(2 + copied / 1000));
        m_manager->setBackupState(QStringLiteral("Copying DVR events"), step);
    });
    const bool ok = copy.run();
    // Runs after a failure or a stop too, so that the target returns to assigning ids itself.
    for (const QString &statement : d.identityInsertEnd(kTable, QStringLiteral("id")))
        QSqlQuery(*target).exec(statement);
    m_lastBackupWindowBytes = copy.largestWindowBytes();
    // A stopped copy is neither a success nor an error and reports nothing.
    if (ok)
        m_manager->reportBackup(kTable, copy.copied(), QString());
    else if (!copy.stopped())
        m_manager->reportBackup(kTable, copy.copied(),
            copy.lastError().isEmpty() ? QStringLiteral("DVR events backup failed")
                                       : copy.lastError());
    // The step is at least 2, so the final state lies above the start state 1 even when no row was
    // copied. The error text itself is shown only if nothing was copied.
    if (ok)
        m_manager->setBackupState(QStringLiteral("DVR events backed up"), qMax(step, 2));
    else if (!m_manager->isBackupStopped())
        m_manager->setBackupState(copy.copied() == 0 && !copy.lastError().isEmpty()
                ? copy.lastError()
                : QStringLiteral("DVR events backup failed"),
            qMax(step, 2));
}
