#pragma once

// The reports: daily statistics that the recorders compute on request. For
// every active report definition and every recorder that offers the
// definition's source object the server asks the recorder once a day for the
// rows of the previous day (ReportCreate), keeps them in "reportData", the
// state of each collection in "reportStatus" and the item names in
// "reportItemNames", and answers the report views on "object.reports".
//
// The definitions come from "reports.xml" in the program's folder; the
// settings group "DatabaseReports" keeps the hour of the daily run ("hour")
// and the active flags ("active", bit i for report id i). Options:
// "reports.maxItemCount" (50000, rows of a ReportQuery answer),
// "reports.maxDaysForRequery" (7, days an open status row is asked again),
// "reports.networkTimeout" (120 s per recorder request) and
// "reports.createDatabaseSchema" (1 re-creates the tables at every start).
//
// The statements are written once through the database manager's dialect
// layer; the query text sent to a recorder is the recorder's own language and
// passes untouched but for its placeholders.
//
// Threads: the constructor and the core plug-in on the core task scheduler;
// every other operation, every handler, every completion and the daily check
// on the database thread. No lock of its own.

#include "server/database/ifdatabaseplugin.h"

#include "messages/report_messages/reportrecords.h"

#include "core/pluginbase.h"

#include <QBitArray>
#include <QCoreApplication>
#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QMap>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>

class QCoreCallback;
class QCoreTask;
class QDatabaseDialect;
class QObjectProxyObserver;
class QSqlQuery;
struct IfApp;
struct IfCmd;
struct IfDeviceInfo;
struct IfReportGetConfig;
struct IfReportGetDvrNames;
struct IfReportGetInfo;
struct IfReportGetStatus;
struct IfReportQuery;
struct IfReportSetInfo;
struct IfReportUpdateData;
struct IfSettings;

// The local wall-clock time now (the system's unless one is given).
using QReportsClock = std::function<QDateTime()>;

struct QReportDefinition
{
    bool active = false;
    QString object; // the source object on the recorder
    QString query; // sent to the recorder after placeholder expansion
    QString description;
    QString scale;
    QHash<QString, qint32> itemNames; // item name to nameId
    QList<QReportColumnInfo> columns;
    QString groupName;
    QString groupSource;
    qint32 sourceType = 0;
};

struct QReportDvr
{
    QString dvrId;
    QString name;
    QString address;
    qint32 port = 0;
    QString login;
    QString password;
    QString schema;
};

class QReportsDatabase final : public IfDatabasePlugin
{
    Q_IF_COUNTED
    Q_DECLARE_TR_FUNCTIONS(QReportsDatabase)
public:
    // definitionsFile: the report definitions; clock: the local time now
    // (the system's when empty).
    QReportsDatabase(
        IfApp *app, const QString &owner, const QString &definitionsFile, QReportsClock clock = {});
    ~QReportsDatabase() override;
    QReportsDatabase(const QReportsDatabase &) = delete;
    QReportsDatabase &operator=(const QReportsDatabase &) = delete;

    bool queryInterface(const QIfId &id, void **out) override;

    QString name() override { return QStringLiteral("reportsDatabase"); }
    QString description() override { return QStringLiteral("Reports database"); }
    void init(IfDatabaseManagerEx *manager) override;
    void start() override;
    void backup(QSqlDatabase *target, qint64 from, qint64 to) override;
    void cleanup(qint64 to) override;
    void stop() override;
    void exit() override;

    // The aggregate names a definition's column and a query may use.
    static const QSet<QString> &aggregates();
    static const QSet<QString> &scales();

    // The query text for one day: the placeholders %checkdate(x)%,
    // %quarter(x)%, %datetime(x)% and %date% written out in the recorder's
    // language.
    static QString expandQuery(const QString &query, const QDate &day);

    // The definitions as loaded (database thread).
    const QMap<qint32, QReportDefinition> &definitions() const { return m_definitions; }
    // When the next daily run is due (database thread).
    QDateTime nextRun() const { return m_nextRun; }
    // The check of the daily run, as the daily task runs it (database thread).
    void onDailyCheck();

    // Storage (database thread).
    void writeStatus(
        qint32 reportId, const QDate &day, const QString &dvrId, bool status, const QString &text);
    void writeRow(qint32 reportId, const QString &dvrId, const QReportCreateRow &row);

private:
    struct PendingRequest
    {
        QIfHolder<IfCmd> command;
        qint32 reportId = -1;
        QDate date;
    };
    struct OpenRequest
    {
        qint32 reportId = -1;
        QDate date;
    };

    // Handlers.
    void onReportQuery(int, IfReportQuery *command);
    void onGetDvrNames(int, IfReportGetDvrNames *command);
    void onGetInfo(int, IfReportGetInfo *command);
    void onSetInfo(int, IfReportSetInfo *command);
    void onGetStatus(int, IfReportGetStatus *command);
    void onGetConfig(int, IfReportGetConfig *command);
    void onUpdateData(int, IfReportUpdateData *command);

    // Definitions and settings.
    void loadDefinitions();
    void loadSettings();

    // Tables.
    void createTables(QSqlDatabase &db);
    void dropTables(QSqlDatabase &db);
    void closeRemovedReport(qint32 reportId);
    void loadItemNames();
    bool logSqlError(const QSqlQuery &query);
    bool exec(QSqlQuery &query);
    bool backupTable(QSqlDatabase &target, const QString &select, const QString &insert,
        int columns, const QStringList &messages, qint64 from, qint64 to);

    // Collection.
    void scheduleDaily(const QTime &time);
    void createReports(const QDate &day);
    void refreshDvrs();
    bool isReportSupported(const QReportDefinition &definition, const QReportDvr &dvr);
    bool invokeNext(const QString &dvrId);
    OpenRequest nextOpenRequest(const QString &dvrId);
    bool sendRequest(IfCmd *command, const QString &object, const QReportDvr &dvr);
    void onRequestFinished(QString dvrId);
    void cancelRequest(const QString &dvrId);
    void cancelAll();
    QString reportLine(
        const QString &text, qint32 reportId, const QDate &day, const QString &dvrId) const;

    // Query.
    QString buildQuery(
        const QReportQueryReq &request, const QString &columnType, int limit, QString *error) const;

    QDateTime now() const;
    void log(const QString &text, const QString &category = QStringLiteral("Core"));
    const QDatabaseDialect &dialect() const;

    IfApp *m_app;
    const QString m_owner;
    const QString m_definitionsFile;
    const QReportsClock m_clock;
    IfDatabaseManagerEx *m_manager = nullptr;
    IfDeviceInfo *m_serverDevice = nullptr; // one reference
    IfSettings *m_settings = nullptr; // one reference
    quint32 m_backupStep = 0;
    QDateTime m_nextRun;
    QHash<QString, QReportDvr> m_dvrs;
    QMap<qint32, QReportDefinition> m_definitions;
    QHash<QString, PendingRequest> m_pending;
    std::unique_ptr<QObjectProxyObserver> m_observer;
    std::unique_ptr<QCoreCallback> m_callbacks;
    std::unique_ptr<QCoreTask> m_dailyTask;
};

// The core plug-in "Reports": registers the report messages and, when the
// database manager is there, hands it a reports database.
class QCorePluginReports final : public QPluginBase
{
public:
    // definitionsFile: empty for "reports.xml" in the program's folder.
    explicit QCorePluginReports(
        const QString &owner, const QString &definitionsFile = {}, QReportsClock clock = {});
    ~QCorePluginReports() override;
    QCorePluginReports(const QCorePluginReports &) = delete;
    QCorePluginReports &operator=(const QCorePluginReports &) = delete;

    bool queryInterface(const QIfId &id, void **out) override;
    void deleteThis() override { delete this; }
    QString name() override { return QStringLiteral("Reports"); }
    bool init(IfUnknownInterface *app, const QString &pluginFolder) override;

    // The database plug-in built by init; null without a database manager.
    // Borrowed: the database manager holds it.
    QReportsDatabase *database() const { return m_database; }

private:
    IfApp *m_app = nullptr;
    const QString m_owner;
    const QString m_definitionsFile;
    const QReportsClock m_clock;
    QReportsDatabase *m_database = nullptr;
};
