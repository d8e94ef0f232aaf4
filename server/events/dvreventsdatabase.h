#pragma once

// The events database: the database plug-in "DvrEventsDatabase" that keeps
// the recorder events in the table dvrEvents and serves "object.events" of
// the owner on the database thread: DvrEventBrowse, and DvrEventNotify
// messages, whose events join the queue. Between its start and its stop it
// drains the event queue: what waits is stored in one transaction per batch
// (runs of new rows in multi-row INSERT statements) and every stored event
// is then published on "object.events" with a forward filter that lets a
// connection's user see it only with the right "DvrEvents" for its
// recorder. A batch that fails to store is rolled back, the connection is
// opened afresh (so that no later statement runs outside a transaction that
// the driver only believes open), and the batch is put back at the head of
// the queue; it is tried again after a pause (option "dvrEvents.retryMs",
// default 5000) and by the periodic writer (option
// "dvrEvents.writerIntervalMs", default 60000). Nothing is lost or stored
// twice while the database is away or its disk is full; while it fails the
// log says so once a minute.
//
// Events from the journal carry their sequence number; the highest one
// stored is kept in the table dvrEventsJournal within the same transaction
// as the rows, so that replaying the journal after a crash stores none
// twice.
//
// Threads: construction on the core task scheduler; everything else on the
// database thread; the filter on the thread that distributes messages.

#include "server/database/ifdatabaseplugin.h"

#include "core/ifmsg.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

class QCoreCallback;
class QSqlQuery;
class QCoreTask;
class QDvrEventJournal;
class QDvrEventQueue;
class QObjectProxyObserver;
struct IfApp;
struct IfDvrController;
struct IfDvrEventBrowse;
struct IfDvrEventNotify;
struct QDvrEvent;
struct QDvrQueuedEvent;

// Whether the context may see the event: no context (inside the server) sees
// all; a user needs the right "DvrEvents" on the recorder for any channel;
// any other context sees none.
bool isEventAllowed(const QDvrEvent &event, IfUnknownObject *context);

class QDvrEventFilter final : public IfMsgFilter
{
    Q_IF_COUNTED
public:
    bool queryInterface(const QIfId &id, void **out) override;
    bool filter(
        IfUnknownObject *user, IfUnknownObject *connection, IfMsg *message, IfMsg **out) override;

private:
    ~QDvrEventFilter() override = default;
};

class QDvrEventsDatabase final : public IfDatabasePlugin
{
    Q_IF_COUNTED
    Q_DECLARE_TR_FUNCTIONS(QDvrEventsDatabase)
public:
    // Most events per writer transaction. The writer takes what waits, so
    // batches grow only while it falls behind, and then a commit's index
    // pages are shared by more events.
    static constexpr int kBatchSize = 20000;
    // Rows per multi-row INSERT (15 values each).
    static constexpr int kRowsPerStatement = 100;
    // Rows per window of the backup, each window one transaction.
    static constexpr int kBackupBatchRows = 1000;
    // The most recorders a browse names in its statement.
    static constexpr int kMostBrowseIds = 500;
    // While the store fails, its errors are logged at most this often.
    static constexpr qint64 kFailureLogMs = 60000;

    // The queue and the journal (null: none) are shared with the events
    // plug-in.
    QDvrEventsDatabase(IfApp *app, const QString &objectPath, std::shared_ptr<QDvrEventQueue> queue,
        qint32 serverFlag, std::shared_ptr<QDvrEventJournal> journal = nullptr);
    ~QDvrEventsDatabase() override;
    QDvrEventsDatabase(const QDvrEventsDatabase &) = delete;
    QDvrEventsDatabase &operator=(const QDvrEventsDatabase &) = delete;

    bool queryInterface(const QIfId &id, void **out) override;

    QString name() override { return QStringLiteral("DvrEventsDatabase"); }
    QString description() override { return tr("DVR Events"); }
    void init(IfDatabaseManagerEx *manager) override;
    void start() override;
    void backup(QSqlDatabase *target, qint64 from, qint64 to) override;
    void cleanup(qint64 to) override;
    void stop() override;
    void exit() override;

    // The periodic writer: stores everything that waits.
    void writeQueuedEvents();
    // Stores one event (insert or close, with the rules of type 11); sets
    // its id. No transaction, no publication.
    bool storeEvent(QDvrEvent &event);
    // Fills an empty source name from the device and prefixes the channel.
    void completeSourceName(QDvrEvent &event);
    // The largest window the last backup held in memory, in bytes.
    qint64 lastBackupWindowBytes() const { return m_lastBackupWindowBytes; }

private:
    void onQueueNotified();
    // After a failed batch: tries again, and re-arms itself while it fails.
    void retryStore();
    // Stores and publishes batches until the queue is empty or a batch
    // fails; false on a failure.
    bool drain();
    bool storeBatch(QList<QDvrQueuedEvent> &batch);
    // Logs a failed statement of the store; the same error again only once
    // a minute while the store fails.
    void logStoreError(const QSqlQuery &query);
    bool shouldLogError(const QString &text);
    void publish(const QDvrEvent &event);
    void armWriter(int msec);
    // The prepared statements of the store live from the first batch to the
    // stop (they belong to the connection the manager had then).
    void releaseStatements();
    bool insertEvent(QDvrEvent &event);
    // Inserts events[first, first + count) in multi-row statements and sets
    // their ids, ascending in their order. Inside the batch's transaction.
    bool insertEvents(QList<QDvrEvent> &events, int first, int count);
    bool insertChunk(QList<QDvrEvent> &events, int first, int count);
    bool closeOpenEvents(const QString *dvrId);
    bool saveJournalMark(qint64 seq);
    qint64 readJournalMark();
    void createTables(QSqlDatabase &db);

    void onNotify(int, IfDvrEventNotify *message);
    void onBrowse(int, IfDvrEventBrowse *command);
    // The recorder ids that rows of the table carry, one index step each.
    bool storedDvrIds(QStringList *ids);

    IfApp *m_app;
    const QString m_path;
    QString m_owner;
    const std::shared_ptr<QDvrEventQueue> m_queue;
    const qint32 m_serverFlag;
    const std::shared_ptr<QDvrEventJournal> m_journal;
    IfDatabaseManagerEx *m_manager = nullptr;
    IfDvrController *m_controller = nullptr;
    std::unique_ptr<QObjectProxyObserver> m_observer;
    std::unique_ptr<QCoreTask> m_writer;
    std::unique_ptr<QCoreTask> m_retry;
    std::unique_ptr<QSqlQuery> m_insert; // prepared once, until the stop
    std::unique_ptr<QSqlQuery> m_lastId;
    std::unique_ptr<QSqlQuery> m_chunkInsert; // kRowsPerStatement rows, until the stop
    std::unique_ptr<QCoreCallback> m_callback;
    QIfHolder<QDvrEventFilter> m_filter;
    qint64 m_journalMark = 0; // the highest journal record stored
    bool m_failed = false; // the last batch failed; wait for the retry
    int m_failedTries = 0; // the batches that failed since the last stored one
    bool m_diskFull = false; // the running batch met a full disk
    QString m_lastLoggedError;
    QElapsedTimer m_failureLog; // since m_lastLoggedError was logged
    QElapsedTimer m_summaryLog; // since the events that wait were last told
    qint64 m_lastBackupWindowBytes = 0;
};
