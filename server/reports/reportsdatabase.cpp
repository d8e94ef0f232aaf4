/*
 * Runs the life cycle of the reports database, loads its definitions and settings, and answers the
 * requests about configuration, recorders and active flags; a core plug-in at the end builds the
 * database and hands it to the database manager. The constructor registers the view objects, init
 * connects the handlers, start prepares the tables and loads the data, stop drops the loaded state
 * and exit removes the handlers. The pieces meet in m_definitions: loading fills it, the settings
 * switch its entries on, and the handlers answer from it.
 */
#include "server/reports/reportsdatabase.h"

#include "server/database/databasedialect.h"

#include "messages/report_messages/reportmessages.h"

#include "framework/cmd.h"
#include "framework/iotype.h"

#include "core/app.h"
#include "core/corecallback.h"
#include "core/coretask.h"
#include "core/ifapp.h"
#include "core/ifapplog.h"
#include "core/ifcmdline.h"
#include "core/ifdeviceinfo.h"
#include "core/ifdevicemanager.h"
#include "core/ifobjectmanager.h"
#include "core/ifsettings.h"
#include "core/objectproxyobserver.h"

#include <QDomDocument>
#include <QFile>
#include <QFileInfo>

namespace {
// Used both to register the views and to build the path the observer attaches to; the two must
// name the same object or requests would not arrive.
const QString kObject = QStringLiteral("object.reports");
const QString kSource = QStringLiteral("ReportsDatabase");
const QString kSettingsGroup = QStringLiteral("DatabaseReports");

// A null parent gives a null element, so lookups can be chained over absent tags: the text ends up
// empty and a number read from it is 0.
QDomElement firstChild(const QDomElement &parent, const QString &name)
{
    return parent.isNull() ? QDomElement() : parent.firstChildElement(name);
}

QString childText(const QDomElement &parent, const QString &name)
{
    return firstChild(parent, name).text();
}
} // namespace

QReportsDatabase::QReportsDatabase(
    IfApp *app, const QString &owner, const QString &definitionsFile, QReportsClock clock)
    : m_app(app)
    , m_owner(owner)
    , m_definitionsFile(definitionsFile)
    , m_clock(std::move(clock))
{
    IfDeviceManager *devices = m_app ? m_app->deviceManager() : nullptr;
    // On success the device comes with a reference that the destructor gives back. Without a
    // device the pointer stays null, which the later uses in init and the destructor test for.
    if (devices && devices->device(m_owner, &m_serverDevice) && m_serverDevice) {
        m_serverDevice->addObject(QStringLiteral("ReportsConfigView"), kObject,
            tr("Report configuration"), QStringLiteral("reports"));
        m_serverDevice->addObject(QStringLiteral("ReportDataView"), kObject, tr("Report viewer"),
            QStringLiteral("reports"));
    }
}

QReportsDatabase::~QReportsDatabase()
{
    if (m_settings)
        m_settings->release();
    if (m_serverDevice)
        m_serverDevice->release();
}

bool QReportsDatabase::queryInterface(const QIfId &id, void **out)
{
    return qIfQueryCounted<IfDatabasePlugin, IfUnknownObject>(this, id, out);
}

// Serves two checks in onReportQuery, the client's function and the column's own type. The
// comparison is case-sensitive, so "SUM" is refused.
const QSet<QString> &QReportsDatabase::aggregates()
{
    static const QSet<QString> names {QStringLiteral("min"), QStringLiteral("max"),
        QStringLiteral("sum"), QStringLiteral("avg"), QStringLiteral("count")};
    return names;
}

// A name added here also needs its branches in stepExpression and bucketExpression, or it would be
// treated there like minute.
const QSet<QString> &QReportsDatabase::scales()
{
    static const QSet<QString> names {QStringLiteral("minute"), QStringLiteral("hour"),
        QStringLiteral("weekday"), QStringLiteral("day"), QStringLiteral("month")};
    return names;
}

QDateTime QReportsDatabase::now() const
{
    return m_clock ? m_clock() : QDateTime::currentDateTime();
}

void QReportsDatabase::log(const QString &text, const QString &category)
{
    if (m_app)
        m_app->log()->log(text, kSource, category);
}

// Usable from init on; before that m_manager is null.
const QDatabaseDialect &QReportsDatabase::dialect() const
{
    return m_manager->dialect();
}

void QReportsDatabase::init(IfDatabaseManagerEx *manager)
{
    m_manager = manager;
    if (m_serverDevice)
        m_serverDevice->setRight(QStringLiteral("report"), tr("Reports viewing"));
    // The observer and the callbacks below get the manager's scheduler, which keeps handlers and
    // completions on the database thread and lets them share the members without a lock.
    m_observer = std::make_unique<QObjectProxyObserver>(manager->taskScheduler(), m_owner);
    // Reading needs the report right registered above; changing settings and asking for new data
    // are kept for administrators.
    const auto viewer = QObjectProxyAccessRule::right(m_owner, QStringLiteral("report"), -1);
    const auto admin = QObjectProxyAccessRule::administratorOf(m_owner);
    m_observer->addHandler(this, &QReportsDatabase::onReportQuery, viewer);
    m_observer->addHandler(this, &QReportsDatabase::onGetDvrNames, viewer);
    m_observer->addHandler(this, &QReportsDatabase::onGetInfo, viewer);
    m_observer->addHandler(this, &QReportsDatabase::onSetInfo, admin);
    m_observer->addHandler(this, &QReportsDatabase::onGetStatus, viewer);
    m_observer->addHandler(this, &QReportsDatabase::onGetConfig, viewer);
    m_observer->addHandler(this, &QReportsDatabase::onUpdateData, admin);
    // Attached after the handlers are added, so that the first request already finds them. A
    // device implies that m_app is set, since the constructor obtained it from there.
    if (m_serverDevice)
        m_observer->attachPath(m_app->objectManager(), m_serverDevice->objectPath(kObject));
    m_callbacks = std::make_unique<QCoreCallback>(manager->taskScheduler());
}

void QReportsDatabase::start()
{
    QSqlDatabase &db = *m_manager->database();
    // Dropping must come before createTables, which then builds the tables afresh.
    if (m_app->cmdLine()->value(QStringLiteral("reports.createDatabaseSchema"), 0).toInt() == 1) {
        m_app->log()->log(QStringLiteral("Recreating reports database schema.\r\nREMOVING ALL "
                                         "DATABASE TABLES!"),
            kSource, QString());
        dropTables(db);
    }
    if (!m_manager->isReadOnly())
        createTables(db);
    refreshDvrs();
    // The order matters: item names and active flags are stored inside the definitions, and
    // loading those again clears them. loadSettings comes last because it also schedules the daily
    // run.
    loadDefinitions();
    loadItemNames();
    loadSettings();
}

void QReportsDatabase::stop()
{
    // The pending entries hold the commands being cancelled, so they are cleared after this call
    // and not before.
    cancelAll();
    m_dailyTask.reset();
    // Null when init has not run or exit already has.
    if (m_callbacks)
        m_callbacks->clear();
    m_definitions.clear();
    m_pending.clear();
}

void QReportsDatabase::exit()
{
    m_dailyTask.reset();
    m_callbacks.reset();
    // The handlers point at this object, so the observer is detached from the path before it is
    // destroyed.
    if (m_observer)
        m_observer->detach();
    m_observer.reset();
}

// Definitions and settings

void QReportsDatabase::loadDefinitions()
{
    // A file that is absent or not well-formed leaves the map empty: onGetInfo then lists no
    // reports, and queries are refused for want of a definition.
    m_definitions.clear();
    QFile file(m_definitionsFile);
    if (!file.open(QIODevice::ReadOnly))
        return;
    QDomDocument document;
    if (!document.setContent(&file))
        return;
    const QDomElement root = document.documentElement();
    for (QDomElement report = root.firstChildElement(QStringLiteral("report")); !report.isNull();
         report = report.nextSiblingElement(QStringLiteral("report"))) {
        // The active flag is not read from the file; it stays false until loadSettings finds a set
        // bit for the report.
        QReportDefinition definition;
        bool ok = false;
        qint32 id = report.attribute(QStringLiteral("id")).toInt(&ok, 10);
        if (!ok)
            id = 0;
        definition.object = childText(report, QStringLiteral("object"));
        definition.query = childText(report, QStringLiteral("query"));
        definition.description = childText(report, QStringLiteral("description"));
        definition.scale = childText(report, QStringLiteral("scale"));
        const QDomElement groups = firstChild(report, QStringLiteral("groups"));
        const QDomElement source = firstChild(groups, QStringLiteral("source"));
        definition.groupSource = source.text();
        definition.sourceType = source.attribute(QStringLiteral("type")).toInt();
        definition.groupName = childText(groups, QStringLiteral("name"));
        const QDomElement columns = firstChild(report, QStringLiteral("columns"));
        // The order in the file has a meaning: a column's position is the index clients send, and
        // buildQuery turns it into value1, value2 and so on. Moving a column makes existing rows
        // read under another name.
        for (QDomElement column = firstChild(columns, QStringLiteral("column")); !column.isNull();
             column = column.nextSiblingElement(QStringLiteral("column"))) {
            QReportColumnInfo info;
            info.div = childText(column, QStringLiteral("div")).toInt();
            info.name = childText(column, QStringLiteral("name"));
            info.type = childText(column, QStringLiteral("type"));
            definition.columns.append(info);
        }
        // An id that occurs twice keeps the later report, since insert replaces the entry.
        m_definitions.insert(id, definition);
    }
}

void QReportsDatabase::loadSettings()
{
    // Fetched once and kept across stop and start, so that the single reference released in the
    // destructor stays the only one.
    if (!m_settings && m_app->settingsManager())
        m_app->settingsManager()->coreGroup(kSettingsGroup, &m_settings);
    // Stays invalid without usable settings; scheduleDaily is called in both cases.
    QTime hour;
    if (m_settings && m_settings->isValid()) {
        hour = m_settings->value(QStringLiteral("hour")).toTime();
        const QBitArray active = m_settings->value(QStringLiteral("active")).toBitArray();
        // Bits exist up to the highest id stored. With 3 stored bits, report 5 has none and stays
        // inactive; testBit must not be called beyond the size.
        for (auto it = m_definitions.begin(); it != m_definitions.end(); ++it)
            if (it.key() >= 0 && it.key() < active.size())
                it->active = active.testBit(it.key());
    }
    scheduleDaily(hour);
}

void QReportsDatabase::onGetDvrNames(int, IfReportGetDvrNames *command)
{
    QReportGetDvrNamesRes *response = qCmdResponse<QReportGetDvrNames>(command);
    // Just the id and the name go into the answer; the address, login and password held in m_dvrs
    // stay on the server.
    for (const QReportDvr &dvr : qAsConst(m_dvrs)) {
        QReportDvrInfo info;
        info.id = dvr.dvrId;
        info.name = dvr.name;
        response->dvrs.append(info);
    }
    command->finish(QCmdResult::Succeeded);
}

void QReportsDatabase::onGetConfig(int, IfReportGetConfig *command)
{
    const qint32 id = qCmdRequest<QReportGetConfig>(command)->reportId;
    const auto found = m_definitions.constFind(id);
    if (found == m_definitions.constEnd()) {
        command->finish(QCmdResult::Failed);
        return;
    }
    QReportGetConfigRes *response = qCmdResponse<QReportGetConfig>(command);
    response->scale = found->scale;
    // The hash leads from name to id, hence the value becomes the id and the key the name. Its
    // order is arbitrary, so the list arrives unsorted.
    for (auto it = found->itemNames.constBegin(); it != found->itemNames.constEnd(); ++it) {
        QReportNameInfo name;
        name.id = it.value();
        name.name = it.key();
        response->names.append(name);
    }
    response->groups.nameDescription = found->groupName;
    response->groups.sourceDescription = found->groupSource;
    response->groups.sourceType = found->sourceType;
    response->columns = found->columns;
    command->finish(QCmdResult::Succeeded);
}

void QReportsDatabase::onGetInfo(int, IfReportGetInfo *command)
{
    QReportGetInfoRes *response = qCmdResponse<QReportGetInfo>(command);
    // The map is ordered by id, and so is the answer.
    for (auto it = m_definitions.constBegin(); it != m_definitions.constEnd(); ++it) {
        QReportInfo info;
        info.id = it.key();
        info.description = it->description;
        info.active = it->active;
        response->info.append(info);
    }
    // The text is empty as long as no run is scheduled. onSetInfo accepts the same format, so a
    // client can send the hour back unchanged.
    response->hour = m_nextRun.time().toString(QStringLiteral("HH:mm:ss"));
    command->finish(QCmdResult::Succeeded);
}

void QReportsDatabase::onSetInfo(int, IfReportSetInfo *command)
{
    // Refused before a flag is touched, because the change could not be stored and would be lost
    // at the next start.
    if (!m_settings || !m_settings->isValid()) {
        command->finish(QCmdResult::Failed);
        return;
    }
    const QReportSetInfoReq *request = qCmdRequest<QReportSetInfo>(command);
    // The stored flags start from the flags in force, so that reports the
    // request does not name keep theirs across a restart.
    QBitArray active;
    // The array grows to the highest id: reports 1 and 4 give 5 bits, with those of 0, 2 and 3
    // left false. Negative ids have no bit.
    for (auto it = m_definitions.constBegin(); it != m_definitions.constEnd(); ++it) {
        if (it.key() < 0)
            continue;
        if (active.size() <= it.key())
            active.resize(it.key() + 1);
        active.setBit(it.key(), it->active);
    }
    for (const QReportActiveInfo &item : request->active) {
        const auto found = m_definitions.find(item.id);
        // Unknown reports are passed over without failing the request; the remaining items still
        // apply.
        if (found == m_definitions.end() || item.id < 0)
            continue;
        // Takes effect in memory at once, while the bit set below carries it over a restart.
        found->active = item.active;
        if (active.size() <= item.id)
            active.resize(item.id + 1);
        active.setBit(item.id, item.active);
        // Runs for each known report sent as inactive, whether or not it was active before.
        if (!item.active)
            closeRemovedReport(item.id);
    }
    m_app->log()->postConfigurationChange(QStringLiteral("Reports"), command, QString(), QString());
    // The long form is tried first, then one without seconds, so "3:30:00" and "3:30" mean the
    // same.
    QTime hour = QTime::fromString(request->hour, QStringLiteral("H:m:s"));
    if (!hour.isValid())
        hour = QTime::fromString(request->hour, QStringLiteral("H:m"));
    // Both values are stored and synchronised before the new schedule and the answer, so that a
    // client told of success finds them in the settings.
    m_settings->setValue(QStringLiteral("active"), active);
    m_settings->setValue(QStringLiteral("hour"), hour);
    m_settings->sync();
    scheduleDaily(hour);
    command->finish(QCmdResult::Succeeded);
}

// The core plug-in

QCorePluginReports::QCorePluginReports(
    const QString &owner, const QString &definitionsFile, QReportsClock clock)
    : m_owner(owner)
    , m_definitionsFile(definitionsFile)
    , m_clock(std::move(clock))
{ }

QCorePluginReports::~QCorePluginReports() = default;

bool QCorePluginReports::queryInterface(const QIfId &id, void **out)
{
    return qIfQueryOwned<IfUnknownInterface, IfPlugin>(this, id, out);
}

// Fails just when the application interface cannot be had. Without a database manager it still
// succeeds, with m_database left null.
bool QCorePluginReports::init(IfUnknownInterface *app, const QString &pluginFolder)
{
    void *out = nullptr;
    if (!app || !app->queryInterface(IfApp::kId, &out) || !out)
        return false;
    m_app = static_cast<IfApp *>(out);
    // Registered before the manager is looked up, so the report messages are known even where no
    // reports database is built.
    registerReportMessages(m_app->ioManager());
    void *manager = nullptr;
    if (!m_app->pluginManager()
        || !m_app->pluginManager()->queryPlugin(
            QStringLiteral("Database"), IfDatabaseManager::kId, &manager)
        || !manager)
        return true;
    QString file = m_definitionsFile;
    if (file.isEmpty()) {
        QString folder;
        // The application's own folder comes first, then the parent of the plug-in folder
        // ("/opt/app/plugins" gives "/opt/app"), and last the folder of the executable.
        if (auto *qapp = dynamic_cast<QApp *>(m_app))
            folder = qapp->applicationFolder();
        else if (!pluginFolder.isEmpty())
            folder = QFileInfo(pluginFolder).path();
        else
            folder = QCoreApplication::applicationDirPath();
        file = folder + QStringLiteral("/reports.xml");
    }
    // The holder drops its reference at the end of this function. The object lives on through the
    // manager's reference, and m_database merely borrows it.
    QIfHolder<QReportsDatabase> database(new QReportsDatabase(m_app, m_owner, file, m_clock));
    static_cast<IfDatabaseManager *>(manager)->addDatabasePlugin(database.get());
    m_database = database.get();
    return true;
}
