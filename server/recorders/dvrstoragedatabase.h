#pragma once

// The recorder store in the server database: the tables dvrList (one row per
// recorder), dvrTree (row 0 holds the tree document) and dvrTreeChanges (the
// changes of the tree since that document, one row each in their order),
// served as the database plug-in "DvrStorageDatabase". A change of the tree
// stores its row only, so that its cost does not grow with the tree; once
// the changes are as many as half the tree's items (and at least
// kCompactAfter), the document is stored again in their place. A database
// without dvrTreeChanges is read as its document alone. It follows the recorders' reports
// and critical events from "object.events" and keeps, in memory, the last
// unconfirmed alarm of each recorder (rebuilt from the rows by recorders()).
// It keeps the rows as last read, too: every write marks the recorder it
// touches (also one that fails or is undone with its change), and the marked
// rows are read again once the write ended (a change once it is kept or
// undone), so that a reading of the whole list costs the database thread
// neither the whole table nor the changes since the last reading (the
// server's own controller reads the list after every series of changes, and
// additions wait behind it). Every write of dvrList runs here, on the
// database thread; rows written past the store (by hand, by another
// program) are read when it starts again. A read inside an open change, or
// after a read error, reads the table whole.
// A periodic poll marks an active recorder offline when it has not reported
// for twice its report interval (a recorder with interval 0 is not polled)
// and posts a "DVR offline" event; its next valid report brings it back
// online and closes that event.
//
// Threads: construction on the core task scheduler; everything else on the
// database thread.

#include "server/database/ifdatabaseplugin.h"
#include "server/recorders/dvrstorage.h"

#include <QHash>
#include <QSet>

class QCoreTask;

class QDvrStorageDatabase final : public IfDatabasePlugin, public QDvrStorage
{
    Q_IF_COUNTED
    Q_DECLARE_TR_FUNCTIONS(QDvrStorageDatabase)
public:
    static constexpr int kFirstPollMs = 120000;
    static constexpr int kPollIntervalMs = 60000;
    // Silence allowed per minute of report interval.
    static constexpr qint64 kSilencePerMinuteMs = 120000;
    // The fewest stored changes for which the tree's document is stored
    // again.
    static constexpr int kCompactAfter = 1000;

    QDvrStorageDatabase(IfApp *app, const QString &owner);
    ~QDvrStorageDatabase() override;

    bool queryInterface(const QIfId &id, void **out) override;

    QString name() override { return QStringLiteral("DvrStorageDatabase"); }
    QString description() override { return tr("DVR Database"); }
    void init(IfDatabaseManagerEx *manager) override;
    void start() override;
    // Copies both tables in one transaction of the target; a stopped backup
    // leaves the target as it was.
    void backup(QSqlDatabase *target, qint64 from, qint64 to) override;
    void cleanup(qint64) override { }
    void stop() override;
    void exit() override;

    qint32 confirmAlarm(const QString &dvrId) override;
    bool storeTree(const QString &xml) override;
    QList<QDvrInfo> recorders() override;
    QDvrInfo recorder(const QString &dvrId) override;
    qint32 addRecorder(const QDvrInfo &dvr) override;
    bool beginChange() override;
    bool commitChange(bool keep) override;
    bool updateFromEvent(const QDvrEvent &event) override;
    qint32 updateRecorder(const QDvrSetData &data) override;
    bool removeRecorder(const QString &dvrId) override;
    QString loadTree() override;
    bool storeTreeChange(const QDvrTreeChange &change) override;
    QList<QDvrTreeChange> loadTreeChanges() override;
    QList<QDvrAlarm> alarms() override { return m_alarms.values(); }
    QDvrAlarm alarm(const QString &dvrId) override { return m_alarms.value(dvrId); }

    // The body of the report task: marks silent active recorders offline and
    // arms the next poll; on the database thread.
    void pollReports();
    // Posts a "DVR offline" event for the recorder: an opening one when it
    // went offline, a closing one when it came back.
    void postOnlineEvent(const QString &dvrId, bool offline);
    bool isOffline(const QString &dvrId);
    // The changes after which the document is stored again (kCompactAfter);
    // on the database thread.
    void setCompactAfter(int changes) { m_compactAfter = changes; }

private:
    QSqlDatabase &db();
    void logError(const QSqlQuery &query);
    bool exec(QSqlQuery &query);
    // "SELECT <the record's columns in readRow's order> FROM dvrList".
    QString selectRows() const;
    QDvrInfo readRow(const QSqlQuery &query);
    // Reads the whole table into the kept rows; false when it cannot be read.
    bool readAllRows();
    // Reads the marked rows again into the kept rows; false on a database
    // error (the kept rows are then dropped).
    bool readMarkedRows();
    // Outside a change, reads the marked rows again at once (a write that
    // ended, kept or undone): the next list read then costs the same however
    // many changes came before it.
    void readMarkedRowsNow()
    {
        if (m_rowsRead && !m_inChange)
            readMarkedRows();
    }
    void markRow(const QString &dvrId) { m_markedRows.insert(dvrId); }
    // For an UPDATE by an id from outside (a client's, a recorder's event):
    // it makes no row, so an id that the kept rows lack has none, or was
    // added since and is marked already; the marks stay as many as the rows.
    void markKeptRow(const QString &dvrId)
    {
        if (m_rowIndex.contains(dvrId))
            m_markedRows.insert(dvrId);
    }
    void rebuildAlarms();
    QString createListStatement() const;
    QString createTreeStatement() const;
    QString createChangesStatement() const;
    // Stores the document in place of the changes when they are due.
    void compactTree();
    bool backupTree(QSqlDatabase &target, qint32 &step);
    bool backupChanges(QSqlDatabase &target, qint32 &step);
    bool backupList(QSqlDatabase &target, qint32 &step);

    IfDatabaseManagerEx *m_manager = nullptr;
    std::unique_ptr<QCoreTask> m_reportTask;
    QHash<QString, QDvrAlarm> m_alarms;
    // The rows as last read, in the table's order, and where each id stands;
    // valid once the table was read whole. The marked ids' rows changed
    // since (or may have): they are read again before the rows are used.
    bool m_rowsRead = false;
    QList<QDvrInfo> m_rows;
    QHash<QString, int> m_rowIndex;
    QSet<QString> m_markedRows;
    bool m_changesTable = false; // dvrTreeChanges exists
    bool m_inChange = false; // between beginChange and commitChange
    int m_storedChanges = 0; // rows of dvrTreeChanges
    int m_storedChangesAtBegin = 0;
    qint64 m_lastChangeId = 0;
    int m_compactAfter = kCompactAfter;
};
