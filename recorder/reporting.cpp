/*
 * Posts a status event about the recorder at a set interval and answers the requests that set up
 * this reporting or ask for a day's recording and analytics counts. The constructor restores the
 * kept settings and starts the timer; its ticks, the delayed shot after a change of the event
 * server and a message asking for a report all end in sendReport(), which builds the event afresh
 * with report(). request() changes m_config and m_reportId and writes them back with save(), while
 * the event server's account is held by the server object and kept apart by keepEventServer().
 * Without a settings file nothing is read or written, and changes last until the program ends.
 */
#include "recorder/reporting.h"

#include "recorder/recorderarchive.h"
#include "recorder/recorderserver.h"
#include "recorder/vcaevents.h"

#include "messages/report_messages/reportmessages.h"
#include "messages/server_manager_client_messages/tmclientmessages.h"
#include "messages/videolink_messages/videolinkmessages.h"

#include "framework/protectedvalue.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>
#include <QStorageInfo>
#include <QTimer>

#include <algorithm>

namespace {

// request() returns true only after setting one of these two codes; when it returns false the
// answer has not been touched.
constexpr qint32 kReportDone = 1;
constexpr qint32 kReportBadRequest = 2;
constexpr qint32 kEventReport = 10;
const QString kArchiveReport = QStringLiteral("object.report.archive");
const QString kVcaReport = QStringLiteral("object.report.vca");

qint64 reportNowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

// Minutes since the system started, from the kernel.
qint32 systemUptimeMinutes()
{
    // The file starts with the seconds since boot, then a space and a second number. "7265.40
    // 900.00" gives 7265.40 / 60, cut to 121. A file that does not open, or a first field that is
    // no number, gives 0.
    QFile file(QStringLiteral("/proc/uptime"));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    return qint32(file.readAll().split(' ').value(0).toDouble() / 60);
}

// Takes a time already in local time and splits it into the row's fields, exact to the minute. The
// count and the values are left to the caller.
QReportCreateRow rowAt(const QDateTime &local, int camera, const QString &name)
{
    QReportCreateRow row;
    row.date.year = local.date().year();
    row.date.month = local.date().month();
    row.date.day = local.date().day();
    row.time.hour = local.time().hour();
    row.time.minute = local.time().minute();
    row.time.second = 0;
    row.source = camera;
    row.name = name;
    return row;
}

} // namespace

QRecorderReporting::QRecorderReporting(
    QRecorderServer *server, QVcaEventStore *vca, PostEvent post, qint64 startedMs, QObject *parent)
    : QObject(parent)
    , m_server(server)
    , m_vca(vca)
    , m_post(std::move(post))
    , m_startedMs(startedMs)
    , m_reportId(server->config().dvrId)
    , m_timer(new QTimer(this))
{
    connect(m_timer, &QTimer::timeout, this, &QRecorderReporting::sendReport);
    // A recorder reports soon after it learns where to: a little later, as
    // the server takes reports only of a recorder it holds, and the
    // new-recorder wizard adds it right after configuring it.
    connect(server, &QRecorderServer::eventServerChanged, this,
        [this] { QTimer::singleShot(kFirstReportDelayMs, this, &QRecorderReporting::sendReport); });
    // Runs after the connection above, so that a change of the event server made by load() is
    // noticed too, and before restartTimer(), which needs the interval read here.
    load();
    restartTimer();
}

qint64 QRecorderReporting::intervalMs() const
{
    // 0 stands for the default of 5 minutes. It is kept as 0 in m_config, so a client that asks
    // sees 0 and not 300000.
    return m_config.reportsInterval > 0 ? m_config.reportsInterval : kDefaultIntervalMs;
}

// Starting a running timer begins its wait anew, so a new interval counts from now. The timer runs
// between 1 second and 1 day: an interval of 200 ms ticks every 1000 ms, while intervalMs() still
// tells 200.
void QRecorderReporting::restartTimer()
{
    // QTimer takes an int of milliseconds: at most 24 days.
    m_timer->start(int(std::clamp<qint64>(intervalMs(), 1000, 86400000)));
}

void QRecorderReporting::load()
{
    const QString file = m_server->config().settingsFile;
    if (file.isEmpty())
        return;
    QSettings ini(file, QSettings::IniFormat);
    ini.beginGroup(QStringLiteral("reporting"));
    m_reportId = ini.value(QStringLiteral("dvrId"), m_reportId).toString();
    // Minutes in the file, milliseconds in memory: 5 becomes 300000. A negative number becomes 0,
    // which intervalMs() turns into the default.
    m_config.reportsInterval
        = qMax<qint64>(0, ini.value(QStringLiteral("intervalMinutes"), 0).toLongLong() * 60000);
    m_config.binEnabled = ini.value(QStringLiteral("binEnabled"), true).toBool();
    m_config.httpEnabled = ini.value(QStringLiteral("httpEnabled"), true).toBool();
    m_config.httpServer.address = ini.value(QStringLiteral("http.address")).toString();
    m_config.httpServer.port = ini.value(QStringLiteral("http.port"), 0).toInt();
    m_config.httpServer.login = ini.value(QStringLiteral("http.login")).toString();
    m_config.httpServer.url = ini.value(QStringLiteral("http.url")).toString();
    m_config.httpServer.sslEnabled = ini.value(QStringLiteral("http.ssl"), false).toBool();
    // The event server's account of the last TmConfigureDvr, its password
    // protected under the key file beside the settings.
    const QString address = ini.value(QStringLiteral("eventServer.address")).toString();
    const int port = ini.value(QStringLiteral("eventServer.port"), 0).toInt();
    const QString stored = ini.value(QStringLiteral("eventServer.password")).toString();
    QString password;
    if (!stored.isEmpty()) {
        // The key file is looked for in the folder of the settings file, as in keepEventServer(),
        // so the two files have to be moved together or the stored password no longer reads.
        QProtectedValues values(QProtectedValues::keyFilePath(QFileInfo(file).absolutePath()));
        if (!values.read(stored, QStringLiteral("reporting"),
                QProtectedValues::PlainValues::Refused, &password)) {
            m_server->log(QStringLiteral("Reporting: the event server's password does not read; "
                                         "waiting for the server to configure the recorder"));
            return;
        }
    }
    // Reached with an empty password when none was stored. If the password could not be read, the
    // return above leaves the event server unset, though the settings read before it stay in
    // force.
    if (!address.isEmpty())
        m_server->setEventServer(address, port, password);
}

// Writes the account to the settings file only; the server object is not told. The password is
// protected before the file is touched, so a missing key leaves the account stored earlier as it
// was. An empty password is stored as empty, which load() takes as none.
void QRecorderReporting::keepEventServer(
    const QString &address, int port, const QString &password) const
{
    const QString file = m_server->config().settingsFile;
    if (file.isEmpty())
        return;
    QString stored;
    if (!password.isEmpty()) {
        QProtectedValues values(QProtectedValues::keyFilePath(QFileInfo(file).absolutePath()));
        if (!values.protect(password, QStringLiteral("reporting"), &stored)) {
            m_server->log(
                QStringLiteral("Reporting: the event server's account is not kept (no key)"));
            return;
        }
    }
    QSettings ini(file, QSettings::IniFormat);
    ini.beginGroup(QStringLiteral("reporting"));
    ini.setValue(QStringLiteral("eventServer.address"), address);
    ini.setValue(QStringLiteral("eventServer.port"), port);
    ini.setValue(QStringLiteral("eventServer.password"), stored);
    ini.endGroup();
    ini.sync();
}

// Writes the id and the settings of m_config, but not the event server's account, which
// keepEventServer() writes to the same group. Each sets its own keys and removes none, so neither
// undoes the other.
void QRecorderReporting::save() const
{
    const QString file = m_server->config().settingsFile;
    if (file.isEmpty())
        return;
    QSettings ini(file, QSettings::IniFormat);
    ini.beginGroup(QStringLiteral("reporting"));
    ini.setValue(QStringLiteral("dvrId"), m_reportId);
    ini.setValue(QStringLiteral("intervalMinutes"), m_config.reportsInterval / 60000);
    ini.setValue(QStringLiteral("binEnabled"), m_config.binEnabled);
    ini.setValue(QStringLiteral("httpEnabled"), m_config.httpEnabled);
    ini.setValue(QStringLiteral("http.address"), m_config.httpServer.address);
    ini.setValue(QStringLiteral("http.port"), m_config.httpServer.port);
    ini.setValue(QStringLiteral("http.login"), m_config.httpServer.login);
    ini.setValue(QStringLiteral("http.url"), m_config.httpServer.url);
    ini.setValue(QStringLiteral("http.ssl"), m_config.httpServer.sslEnabled);
    ini.endGroup();
    // QSettings holds its writes back; sync() carries them out now, so that status() below can
    // tell whether the file took them.
    ini.sync();
    if (ini.status() != QSettings::NoError)
        m_server->log(QStringLiteral("Reporting: can't keep the settings in %1").arg(file));
}

// Measures everything at the moment of the call. Without an archive the size, the record time and
// the used share all come out as 0.
QDvrEvent QRecorderReporting::report() const
{
    const qint64 now = reportNowMs();
    QRecorderArchive *archive = m_server->archive();
    const qint64 bytes = archive ? archive->totalBytes() : 0;
    // Starting at now gives a record time of 0 when no camera has a recording. Only the first span
    // of each camera is looked at, which relies on spans() giving them in time order.
    qint64 oldest = now;
    for (int c = 0; archive && c < m_server->cameraCount(); ++c) {
        const auto spans = archive->spans(c, 0, now);
        if (!spans.empty())
            oldest = std::min(oldest, spans.front().startMs);
    }
    // Used: the recording against the room it has, the free space of its
    // disk and what it holds, within the retention's size.
    const QStorageInfo disk(m_server->config().recordFolder);
    // With 40 GiB recorded, 20 GiB free and a retention of 100 GiB the room is min(100, 60) = 60
    // GiB, so 66 per cent is used. With a retention of 50 GiB it is 50, so 80 per cent. A disk
    // that can't be asked counts as having no free space.
    const qint64 room = std::min<qint64>(qint64(m_server->config().retentionMaxGiB * 1073741824.0),
        bytes + std::max<qint64>(0, disk.isValid() ? disk.bytesAvailable() : 0));
    // The test avoids a division by zero, and the cap holds when more is recorded than the
    // retention's size: 55 GiB against 50 would be 110 per cent.
    const qint32 used = room > 0 ? qint32(std::min<qint64>(100, bytes * 100 / room)) : 0;
    QString device = m_server->schema();
    // The device description is joined on after the arg() calls, because a "%1" inside it would
    // otherwise be taken for a place marker.
    const QString report
        = QStringLiteral("<report appUptime=\"%1\" sysUptime=\"%2\" "
                         "recordTime=\"%3\" recordSize=\"%4\" recordUsed=\"%5\">\n")
              .arg((now - m_startedMs) / 60000)
              .arg(systemUptimeMinutes())
              .arg((now - oldest) / 60000)
              .arg(bytes / 1048576)
              .arg(used)
        + device + QStringLiteral("</report>\n");
    QDvrEvent e;
    e.time1 = now;
    e.time2 = now;
    // The UTC time moved by the zone's offset, which Qt gives in seconds: two hours east of UTC
    // adds 7200 * 1000 ms.
    e.localTime1 = now + qint64(QDateTime::fromMSecsSinceEpoch(now).offsetFromUtc()) * 1000;
    e.localTime2 = e.localTime1;
    e.dvrId = m_reportId;
    e.sourceName = m_server->config().name;
    e.type = kEventReport;
    e.severity = 0;
    e.message = QStringLiteral("DVR report");
    e.data = report;
    return e;
}

// Posts nothing while the binary target is off. The timer keeps running meanwhile, so turning it
// on again needs no restart.
void QRecorderReporting::sendReport()
{
    if (m_config.binEnabled && m_post)
        m_post(report());
}

// Returns true when the answer is filled in and false to leave the request to others. The first
// two kinds are tested before the object check, as they are not addressed to kObject; what follows
// that check is meant for kObject alone.
bool QRecorderReporting::request(const QRecorderRequest &command, QRecorderAnswer *answer)
{
    if (command.type == IfTmConfigureDvr::kId) {
        // Seen, and left to the link to answer: the interval the server
        // wants its reports at.
        QTmConfigureDvrReq req;
        if (!decodeVideoLink(command.data, command.size, req))
            return false;
        // An unchanged interval must not restart the timer: a server that configures the recorder
        // more often than the interval would keep pushing the next timed report away.
        if (req.reportsInterval >= 0 && req.reportsInterval != m_config.reportsInterval) {
            m_config.reportsInterval = req.reportsInterval;
            restartTimer();
            save();
        }
        if (!req.binServer.address.isEmpty())
            keepEventServer(req.binServer.address, req.binServer.port, req.binServer.password);
        return false;
    }
    if (command.type == IfReportCreate::kId
        && (command.object == kArchiveReport || command.object == kVcaReport)) {
        QReportCreateReq req;
        if (!decodeVideoLink(command.data, command.size, req)) {
            answer->code = kReportBadRequest;
            return true;
        }
        // Captures the date alone and takes the first match if the query names several days. No
        // match gives an empty string, and that, like a day missing from the calendar, gives an
        // invalid QDate, refused below.
        static const QRegularExpression dayOf(
            QStringLiteral("convert\\(datetime, '(\\d{4}-\\d{2}-\\d{2}) 00:00:00'\\)"));
        const QDate day
            = QDate::fromString(dayOf.match(req.query).captured(1), QStringLiteral("yyyy-MM-dd"));
        if (!day.isValid()) {
            m_server->log(
                QStringLiteral("(%1) report refused: the query names no day").arg(command.peer));
            answer->code = kReportBadRequest;
            return true;
        }
        // The row functions use this as a bound for indexing five values, so a larger count from
        // the client must not get through.
        const int columns = std::clamp(req.columnsCount, 0, 5);
        QReportCreateRes res;
        res.rows
            = command.object == kArchiveReport ? archiveRows(day, columns) : vcaRows(day, columns);
        answer->code = kReportDone;
        answer->body = encodeVideoLink(res);
        return true;
    }
    if (command.object != QLatin1String(kObject))
        return false;
    if (command.type == IfTmGetClientConfig::kId) {
        // A copy, so that clearing the passwords for the answer leaves those in m_config alone.
        QTmClientConfig shown = m_config;
        shown.binServer.password.clear();
        shown.httpServer.password.clear();
        QString address, password;
        int port = 0;
        // The account is asked of the server and not of m_config, because load() hands it to the
        // server without putting it in m_config.
        m_server->eventServer(&address, &port, &password);
        shown.binServer.address = address;
        shown.binServer.port = port > 0 ? port : m_server->config().eventPort;
        answer->code = kReportDone;
        answer->body = encodeVideoLink(shown);
        return true;
    }
    if (command.type == IfTmSetClientConfig::kId) {
        QTmClientConfig req;
        // All checks come before the first change, so a refused request leaves the settings whole.
        // Port 0 passes; a later Get shows the configured event port in its place.
        if (!decodeVideoLink(command.data, command.size, req) || req.reportsInterval < 0
            || req.binServer.port < 0 || req.binServer.port > 65535 || req.httpServer.port < 0
            || req.httpServer.port > 65535) {
            answer->code = kReportBadRequest;
            return true;
        }
        if (req.httpServer.password.isEmpty())
            req.httpServer.password = m_config.httpServer.password;
        QString address, password;
        int port = 0;
        m_server->eventServer(&address, &port, &password);
        if (req.binServer.password.isEmpty())
            req.binServer.password = password;
        // Has to be worked out before m_config is overwritten, after which the two would be equal.
        const bool intervalChanged = req.reportsInterval != m_config.reportsInterval;
        m_config = req;
        if (!req.binServer.address.isEmpty()) {
            m_server->setEventServer(
                req.binServer.address, req.binServer.port, req.binServer.password);
            keepEventServer(req.binServer.address, req.binServer.port, req.binServer.password);
        }
        if (intervalChanged)
            restartTimer();
        save();
        answer->code = kReportDone;
        answer->body = encodeVideoLink(QTmClientNoData());
        return true;
    }
    if (command.type == IfTmGetClientDvrId::kId) {
        QTmClientDvrConfig res;
        res.dvrId = m_reportId;
        answer->code = kReportDone;
        answer->body = encodeVideoLink(res);
        return true;
    }
    if (command.type == IfTmSetClientDvrId::kId) {
        QTmClientDvrConfig req;
        // The limit of 64 counts the id as sent, blanks around it included; what is kept is the
        // trimmed id.
        if (!decodeVideoLink(command.data, command.size, req) || req.dvrId.trimmed().isEmpty()
            || req.dvrId.size() > 64) {
            answer->code = kReportBadRequest;
            return true;
        }
        m_reportId = req.dvrId.trimmed();
        save();
        answer->code = kReportDone;
        answer->body = encodeVideoLink(QTmClientNoData());
        return true;
    }
    return false;
}

// Sends the report at once without restarting the timer, so the next timed one comes when it would
// have come anyway.
bool QRecorderReporting::message(const QRecorderRequest &command)
{
    if (command.object != QLatin1String(kObject) || command.type != IfTmGenerateDvrReportMsg::kId)
        return false;
    sendReport();
    return true;
}

QString QRecorderReporting::configItems() const
{
    // The object names are the constants that request() compares with, so a listed item and its
    // handler can't drift apart.
    return QStringLiteral("  <item object=\"%1\" view=\"TmClientConfigView\" name=\"Reporting\" "
                          "icon=\"server\"/>\n"
                          "  <item object=\"%2\" view=\"\" name=\"Recording report\" icon=\"\"/>\n"
                          "  <item object=\"%3\" view=\"\" name=\"VCA report\" icon=\"\"/>\n")
        .arg(QLatin1String(kObject), kArchiveReport, kVcaReport);
}

// Gives a row for each camera and hour that holds some recording; hours without any are left out,
// not given as zeros.
QList<QReportCreateRow> QRecorderReporting::archiveRows(const QDate &day, int columns) const
{
    QList<QReportCreateRow> rows;
    QRecorderArchive *archive = m_server->archive();
    if (!archive)
        return rows;
    const QDateTime start(day, QTime(0, 0));
    for (int camera = 0; camera < m_server->cameraCount(); ++camera) {
        for (int hour = 0; hour < 24; ++hour) {
            const QDateTime from = start.addSecs(hour * 3600);
            const qint64 a = from.toMSecsSinceEpoch();
            const qint64 b = from.addSecs(3600).toMSecsSinceEpoch();
            qint64 count = 0, total = 0, longest = 0;
            for (const QRecorderSpan &s : archive->spans(camera, a, b)) {
                // Cuts the span to the hour. A recording from 10:50 to 11:20 adds 10 minutes to
                // the row of 10 and 20 minutes to that of 11, and counts as one piece in both.
                const qint64 length = std::min(s.endMs, b) - std::max(s.startMs, a);
                if (length <= 0)
                    continue;
                ++count;
                total += length;
                longest = std::max(longest, length);
            }
            if (count == 0)
                continue;
            QReportCreateRow row = rowAt(from, camera, QString());
            row.count = count;
            // Total and longest piece in whole seconds, the other columns 0. columns must not
            // exceed 5; request() sees to that, and another caller has to do so itself.
            const qint64 values[5] = {total / 1000, longest / 1000, 0, 0, 0};
            for (int i = 0; i < columns; ++i)
                row.values[i] = values[i];
            rows << row;
        }
    }
    return rows;
}

QList<QReportCreateRow> QRecorderReporting::vcaRows(const QDate &day, int columns) const
{
    QList<QReportCreateRow> rows;
    if (!m_vca)
        return rows;
    const QDateTime start(day, QTime(0, 0));
    const qint64 a = start.toMSecsSinceEpoch();
    // The next midnight by the calendar and not 24 hours on, so a day on which the clocks change
    // is still covered whole.
    const qint64 b = start.addDays(1).toMSecsSinceEpoch();
    for (const QVcaEventStore::Count &c : m_vca->counts(a, b, 15 * 60000)) {
        QReportCreateRow row
            = rowAt(QDateTime::fromMSecsSinceEpoch(c.slotStartMs), c.camera, c.rule);
        row.count = c.count;
        // The first value column repeats the count; with no columns asked, the row carries the
        // count alone.
        if (columns > 0)
            row.values[0] = c.count;
        rows << row;
    }
    return rows;
}
