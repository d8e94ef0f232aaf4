// The daily collection: once a day every active report is queued for every
// recorder that offers its source object (an open reportStatus row), and each
// recorder is asked for one report at a time with ReportCreate, its oldest
// open day first and within a day the lowest report id. Open rows are asked
// again while they are at most "reports.maxDaysForRequery" days old.

#include "server/reports/reportsdatabase.h"

#include "server/database/databasedialect.h"

#include "dvrcontroller/ifdvrcontroller.h"

#include "messages/report_messages/reportmessages.h"

#include "framework/cmd.h"
#include "framework/ifnetworkcmddispatcher.h"
#include "framework/iotype.h"

#include "core/cmdutils.h"
#include "core/corecallback.h"
#include "core/coretask.h"
#include "core/ifapp.h"
#include "core/ifapplog.h"
#include "core/ifcmdline.h"
#include "core/ifdeviceinfo.h"
#include "core/ifdevicemanager.h"
#include "core/ifobjectmanager.h"
#include "core/ifobjectproxy.h"
#include "core/ifplugin.h"

#include <QRegularExpression>
#include <QSqlQuery>

namespace {
// Turns the clock into report requests: a task that reposts itself notices when the next run is
// due, queues rows in reportStatus, and starts each recorder on its first open row. The answer
// comes back through a callback, which stores the rows and starts the next request, so a
// recorder's queue drains one success at a time. The queue lives in the database, while m_pending
// holds only the command under way per recorder and m_dvrs the recorders of the latest refresh.
// Requests are cancelled before a new round, because a pending command keeps its recorder from
// being asked again.
constexpr int kDailyCheckMs = 60000;
} // namespace

// Replaces the placeholders of a stored query with SQL for one day. An argument ends at the first
// closing parenthesis, so it cannot contain a call of its own.
QString QReportsDatabase::expandQuery(const QString &query, const QDate &day)
{
    // The order matters: %checkdate()% expands into %datetime()% and %date%, which the later steps
    // resolve. The range is half open, from midnight of the day up to but excluding the next
    // midnight.
    QString text = query;
    text.replace(QRegularExpression(QStringLiteral("%checkdate\\(([^\\)]+)\\)%")),
        QStringLiteral("%datetime(\\1)% >= %date% AND %datetime(\\1)% < dateadd(day, 1, %date%)"));
    // Rounds milliseconds since 1970 down to a quarter of an hour, relying on integer division:
    // 1000000 gives 1, then 900 seconds, so 00:16:40 becomes 00:15:00.
    text.replace(QRegularExpression(QStringLiteral("%quarter\\(([^\\)]+)\\)%")),
        QStringLiteral("dateadd(second, ((\\1)/15/60/1000)*15*60, '1970-01-01 00:00:00')"));
    text.replace(QRegularExpression(QStringLiteral("%datetime\\(([^\\)]+)\\)%")),
        QStringLiteral("dateadd(second, (\\1)/1000, '1970-01-01 00:00:00')"));
    text.replace(QStringLiteral("%date%"),
        QStringLiteral("convert(datetime, '%1')")
            .arg(QDateTime(day, QTime(0, 0)).toString(QStringLiteral("yyyy-MM-dd 00:00:00"))));
    return text;
}

QString QReportsDatabase::reportLine(
    const QString &text, qint32 reportId, const QDate &day, const QString &dvrId) const
{
    // One call with all four values fills the markers in a single pass, so a percent sign in a
    // description or name is not taken for a marker. An unknown report or recorder leaves its text
    // empty.
    return text.arg(m_definitions.value(reportId).description, day.toString(Qt::TextDate), dvrId,
        m_dvrs.value(dvrId).name);
}

// Sets the first run and starts the minute check. An invalid time means midnight; at 14:00 a time
// of 02:00 gives tomorrow 02:00, while a time equal to now stays due today.
void QReportsDatabase::scheduleDaily(const QTime &time)
{
    const QDateTime current = now();
    m_nextRun = QDateTime(current.date(), time.isValid() ? time : QTime(0, 0));
    if (m_nextRun < current)
        m_nextRun = m_nextRun.addDays(1);
    m_dailyTask = std::make_unique<QCoreTask>(m_manager->taskScheduler());
    m_dailyTask->set(this, &QReportsDatabase::onDailyCheck);
    m_dailyTask->postDelayed(kDailyCheckMs);
}

void QReportsDatabase::onDailyCheck()
{
    // Compared with "not before", so a check that comes late still runs. After several missed days
    // m_nextRun advances by one day per check, and each day gets its own round.
    if (!(now() < m_nextRun)) {
        cancelAll();
        // The day collected is the one before the planned run, not before the current time: a run
        // planned for the 6th at 02:00 collects the 5th, even if the check comes later.
        createReports(m_nextRun.date().addDays(-1));
        m_nextRun = m_nextRun.addDays(1);
    }
    if (m_dailyTask)
        m_dailyTask->postDelayed(kDailyCheckMs);
}

void QReportsDatabase::createReports(const QDate &day)
{
    log(QStringLiteral("Creating reports for %1").arg(day.toString(Qt::TextDate)));
    refreshDvrs();
    // Days missed while the server was down (after the last day that has a
    // status row) are queued as well, as far back as the re-query window
    // reaches.
    const int window
        = m_app->cmdLine()->value(QStringLiteral("reports.maxDaysForRequery"), 7).toInt();
    // Counted from today and not from the day being created, as is the limit in nextOpenRequest,
    // so that filled-in days are still within its reach.
    const QDate oldest = now().date().addDays(-window);
    QSqlDatabase &db = *m_manager->database();
    for (auto definition = m_definitions.constBegin(); definition != m_definitions.constEnd();
         ++definition) {
        if (!definition->active)
            continue;
        for (const QReportDvr &dvr : qAsConst(m_dvrs)) {
            if (!isReportSupported(*definition, dvr))
                continue;
            QSqlQuery last(db);
            last.prepare(QStringLiteral("SELECT MAX(date) FROM reportStatus WHERE deviceId = ? "
                                        "AND reportId = ? AND date < ?"));
            last.addBindValue(dvr.dvrId);
            last.addBindValue(definition.key());
            last.addBindValue(dialect().dateValue(day));
            // Stays invalid when this report has no earlier row for the recorder; then only the
            // requested day is queued. With a last row on the 1st and day the 5th, the 2nd, 3rd
            // and 4th are added before it.
            QDate missed;
            if (exec(last) && last.next() && !last.value(0).isNull())
                missed = QDatabaseDialect::readDateTime(last.value(0)).date().addDays(1);
            if (missed.isValid() && missed < oldest)
                missed = oldest;
            for (; missed.isValid() && missed < day; missed = missed.addDays(1))
                writeStatus(definition.key(), missed, dvr.dvrId, false, tr("Waiting in queue ..."));
            writeStatus(definition.key(), day, dvr.dvrId, false, tr("Waiting in queue ..."));
        }
    }
    // Starts only after every row is written, so that each recorder begins with its oldest day.
    const QStringList ids = m_dvrs.keys();
    for (const QString &id : ids)
        invokeNext(id);
}

void QReportsDatabase::refreshDvrs()
{
    // Cleared first: without the controller plug-in the list stays empty and no recorder is queued
    // or asked.
    m_dvrs.clear();
    void *out = nullptr;
    if (!m_app->pluginManager()
        || !m_app->pluginManager()->queryPlugin(
            QStringLiteral("DvrController"), IfDvrController::kId, &out)
        || !out)
        return;
    auto *controller = static_cast<IfDvrController *>(out);
    for (const QString &id : controller->dvrIds()) {
        const QDvrInfo info = controller->dvrInfo(id);
        // Passive recorders (type 1) and entries without an id take no part in the collection.
        if (info.dvrId.isEmpty() || info.type == 1)
            continue;
        QReportDvr dvr;
        dvr.dvrId = info.dvrId;
        dvr.name = info.name;
        dvr.address = info.address;
        dvr.port = info.port;
        dvr.login = info.adminLogin;
        dvr.password = info.adminPassword;
        dvr.schema = info.schema;
        m_dvrs.insert(dvr.dvrId, dvr);
    }
}

// Builds a temporary device from the recorder's schema and looks for the report's source object
// among its paths. The schema must be read before the paths are asked for, and the device is
// released on each path that obtained one.
bool QReportsDatabase::isReportSupported(const QReportDefinition &definition, const QReportDvr &dvr)
{
    IfDeviceInfo *device = nullptr;
    if (!m_app->deviceManager()->createDevice(dvr.dvrId, &device) || !device)
        return false;
    const bool supported = device->readXml(dvr.schema) && !definition.object.isEmpty()
        && device->objectPaths().contains(device->objectPath(definition.object));
    device->release();
    return supported;
}

// Returns an invalid date when no row is open or the query fails, which invokeNext takes as
// nothing to do. With a window of 7 on the 10th, rows from the 3rd onwards count.
QReportsDatabase::OpenRequest QReportsDatabase::nextOpenRequest(const QString &dvrId)
{
    OpenRequest next;
    const int days
        = m_app->cmdLine()->value(QStringLiteral("reports.maxDaysForRequery"), 7).toInt();
    const QDatabaseDialect &d = dialect();
    QSqlQuery query(*m_manager->database());
    // The row limit goes either after SELECT or at the end, as the dialect needs; both clauses are
    // filled in, and the sort order decides which row is taken.
    query.prepare(QStringLiteral("SELECT %1date, reportId FROM reportStatus WHERE date >= "
                                 ":first AND status = 0 AND deviceId = :deviceId ORDER BY date, "
                                 "reportId%2")
                      .arg(d.topClause(1), d.limitClause(1)));
    query.bindValue(QStringLiteral(":first"), d.dateValue(now().date().addDays(-days)));
    query.bindValue(QStringLiteral(":deviceId"), dvrId);
    if (query.exec() && query.next()) {
        next.date = QDatabaseDialect::readDateTime(query.value(0)).date();
        next.reportId = query.value(1).toInt();
    }
    return next;
}

bool QReportsDatabase::invokeNext(const QString &dvrId)
{
    // One request at a time per recorder; value() looks without adding an entry to m_pending.
    if (m_pending.value(dvrId).command)
        return false;
    const OpenRequest next = nextOpenRequest(dvrId);
    const auto definition = m_definitions.constFind(next.reportId);
    if (definition == m_definitions.constEnd() || !next.date.isValid() || !m_dvrs.contains(dvrId))
        return false;
    log(reportLine(QStringLiteral("`%1` %2 invoking report for device `%3` : `%4`"), next.reportId,
        next.date, dvrId));
    writeStatus(next.reportId, next.date, dvrId, false, tr("Creating report ..."));
    QIfHolder<QReportCreate> command = qIoCreate<QReportCreate>(m_app->ioManager());
    if (!command)
        return false;
    // The entry and the callback are in place before the command is sent, so a quick answer finds
    // the report and day it belongs to.
    PendingRequest &pending = m_pending[dvrId];
    pending.command = QIfHolder<IfCmd>(command.get());
    pending.reportId = next.reportId;
    pending.date = next.date;
    command->requestRecord().query = expandQuery(definition->query, next.date);
    command->requestRecord().columnsCount = definition->columns.size();
    m_callbacks->connect(command->notify(), this, &QReportsDatabase::onRequestFinished, dvrId);
    sendRequest(command.get(), definition->object, m_dvrs.value(dvrId));
    return true;
}

// Hands the command over and returns true once that is done; the outcome arrives later through its
// notification. A recorder with an address is reached over the network, one without through the
// local object manager.
bool QReportsDatabase::sendRequest(IfCmd *command, const QString &object, const QReportDvr &dvr)
{
    if (!command || object.isEmpty())
        return false;
    if (!dvr.address.isEmpty()) {
        const int timeout
            = m_app->cmdLine()->value(QStringLiteral("reports.networkTimeout"), 120).toInt();
        // The network request goes to the stored port plus one, so 7000 becomes 7001. The timeout
        // is set in seconds and widened before it is multiplied into milliseconds.
        m_app->cmdDispatcher()->dispatch(QStringLiteral("%1..pelk").arg(object), command,
            dvr.address, dvr.port + 1, dvr.login, dvr.password, qint64(timeout) * 1000,
            IfNetworkCmdDispatcher::FrameLogin, 0);
        return true;
    }
    IfDeviceInfo *device = nullptr;
    if (!m_app->deviceManager()->device(dvr.dvrId, &device) || !device)
        return false;
    const QString path = device->objectPath(object);
    device->release();
    QIfHolder<IfObjectProxy> proxy = m_app->objectManager()->object<IfObjectProxy>(path);
    if (!proxy)
        return false;
    proxy->request(command);
    return true;
}

void QReportsDatabase::onRequestFinished(QString dvrId)
{
    const auto found = m_pending.find(dvrId);
    if (found == m_pending.end() || !found->command)
        return;
    const qint32 reportId = found->reportId;
    const QDate day = found->date;
    // Taken out of the entry so that invokeNext below finds the recorder free, while this holder
    // keeps the command and its response alive until the rows are stored.
    QIfHolder<IfCmd> command = std::move(found->command);
    found->command = QIfHolder<IfCmd>();
    // A notification can come before the command is finished; it then goes back into the entry and
    // the callback stays connected.
    if (!command->isFinished()) {
        found->command = command;
        return;
    }
    m_callbacks->remove(command->notify());
    if (command->isSucceeded()) {
        log(reportLine(QStringLiteral("`%1` %2 report request finished successfully for device "
                                      "`%3` : `%4`"),
            reportId, day, dvrId));
        // Marked as done before invokeNext, which would otherwise select this same row again.
        writeStatus(reportId, day, dvrId, true, QStringLiteral("OK"));
        QSqlDatabase &db = *m_manager->database();
        db.transaction();
        for (const QReportCreateRow &row : qCmdResponse<QReportCreate>(command.get())->rows)
            writeRow(reportId, dvrId, row);
        db.commit();
        invokeNext(dvrId);
    } else {
        const QString text = QCmdUtils::resultText(command->status());
        log(reportLine(QStringLiteral("`%1` %2 report request error for device `%3` : `%4`"),
            reportId, day, dvrId));
        log(QStringLiteral("Error `%1`").arg(text));
        // The row stays open and no further request is started here, since the failed row would
        // come first again at once. The next round of createReports asks for it.
        writeStatus(reportId, day, dvrId, false, text);
    }
}

void QReportsDatabase::cancelRequest(const QString &dvrId)
{
    const auto found = m_pending.find(dvrId);
    if (found == m_pending.end())
        return;
    if (found->command) {
        QIfHolder<IfCmd> command = found->command;
        log(reportLine(QStringLiteral("`%1` %2 canceled report request for device `%3` : `%4`"),
            found->reportId, found->date, dvrId));
        // Disconnected before cancel(), so that cancelling does not lead back into
        // onRequestFinished. A command already finished but not yet handled is dropped without
        // storing its result.
        m_callbacks->remove(command->notify());
        if (!command->isFinished()) {
            command->cancel();
            writeStatus(found->reportId, found->date, dvrId, false, tr("Canceled !"));
        }
    }
    m_pending.erase(found);
}

void QReportsDatabase::cancelAll()
{
    // A copy of the keys, because cancelRequest erases entries from m_pending.
    const QStringList ids = m_pending.keys();
    for (const QString &id : ids)
        cancelRequest(id);
    m_pending.clear();
}

// Starts a round on request for today, unlike the daily run, which takes the day before. The
// command succeeds once the requests are started, without waiting for the recorders' answers.
void QReportsDatabase::onUpdateData(int, IfReportUpdateData *command)
{
    cancelAll();
    createReports(now().date());
    const QStringList ids = m_dvrs.keys();
    for (const QString &id : ids)
        invokeNext(id);
    command->finish(QCmdResult::Succeeded);
}
