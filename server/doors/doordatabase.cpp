/*
 * Writes door events to a table, passes them on to connected users and answers queries on the
 * stored rows. An incoming event takes one path through onEvent: insert, read back the row id,
 * attach the filter, publish. Reading goes through onQuery, which applies the door right to the
 * doors asked for and again to the rows found. init() has to come first, because the table code
 * reaches the connection and the SQL dialect through the manager stored there; start() then makes
 * sure that the table exists.
 */
#include "server/doors/doordatabase.h"

#include "server/database/databasedialect.h"

#include "messages/door_messages/doormessages.h"

#include "media/eventtexts.h"

#include "framework/cmd.h"
#include "framework/msg.h"

#include "core/ifapp.h"
#include "core/ifapplog.h"
#include "core/ifcmdline.h"
#include "core/ifdeviceinfo.h"
#include "core/ifdevicemanager.h"
#include "core/ifobjectmanager.h"
#include "core/ifuserex.h"
#include "core/objectproxyobserver.h"

#include <QSqlError>
#include <QSqlQuery>

namespace {
const QString kObject = QStringLiteral("object.doors.events");
const QString kSource = QStringLiteral("DoorDatabase");
const QString kTable = QStringLiteral("doorEvents");
// The first state that gets no row: an event with state 9998 is inserted, one with 9999 is only
// published and keeps the id 0.
constexpr qint32 kFirstListNotification = 9999;
} // namespace

bool checkDoorRight(qint32 door, const QString &owner, IfUnknownObject *context)
{
    if (!context)
        return true;
    auto user = QIfHolder<IfUserEx>::adopt(qIfCast<IfUserEx>(context));
    return user && user->hasRight(owner, QStringLiteral("door"), door);
}

bool QDoorEventFilter::queryInterface(const QIfId &id, void **out)
{
    return qIfQueryCounted<IfMsgFilter, IfUnknownObject>(this, id, out);
}

// Returning false withholds the message from this user. A message of another type, or one without
// data, is refused too, because there is no door number to check the right against.
bool QDoorEventFilter::filter(IfUnknownObject *user, IfUnknownObject *, IfMsg *message, IfMsg **out)
{
    auto notify = QIfHolder<IfDoorEventNotify>::adopt(qIfCast<IfDoorEventNotify>(message));
    if (!notify || !out)
        return false;
    const QDoorEventNotifyData *data = qMsgData<QDoorEventNotify>(notify.get());
    if (!data || !checkDoorRight(data->event.doorNumber, m_owner, user))
        return false;
    // The caller receives the same message object, not a copy, and with it a reference of its own.
    message->addRef();
    *out = message;
    return true;
}

// If the owner's device is not found, m_device stays null: no object is added here and init()
// attaches the observer to no path, so neither events nor queries arrive.
QDoorDatabase::QDoorDatabase(IfApp *app, const QString &owner)
    : m_app(app)
    , m_owner(owner)
    , m_filter(new QDoorEventFilter(owner))
{
    IfDeviceManager *devices = m_app ? m_app->deviceManager() : nullptr;
    if (devices && devices->device(m_owner, &m_device) && m_device)
        m_device->addObject(QString(), kObject, tr("Door control events"), QStringLiteral("door"));
}

QDoorDatabase::~QDoorDatabase()
{
    if (m_device)
        m_device->release();
}

bool QDoorDatabase::queryInterface(const QIfId &id, void **out)
{
    return qIfQueryCounted<IfDatabasePlugin, IfUnknownObject>(this, id, out);
}

void QDoorDatabase::init(IfDatabaseManagerEx *manager)
{
    m_manager = manager;
    m_observer = std::make_unique<QObjectProxyObserver>(manager->taskScheduler(), m_owner);
    // Events come from the door plug-ins inside the server; the handler
    // drops every one that carries a user's context.
    m_observer->addHandler(
        this, &QDoorDatabase::onEvent, QObjectProxyAccessRule::deviceAccess(QString()));
    // This rule carries -1 instead of a door number, so it cannot decide about a single door;
    // onQuery does that itself with checkDoorRight.
    m_observer->addHandler(this, &QDoorDatabase::onQuery,
        QObjectProxyAccessRule::right(m_owner, QStringLiteral("door"), -1));
    // Attached last, so that both handlers are in place when the first message comes in.
    if (m_device)
        m_observer->attachPath(m_app->objectManager(), m_device->objectPath(kObject));
}

void QDoorDatabase::exit()
{
    // The observer is detached before it is destroyed. Without an earlier init() there is none,
    // and nothing happens.
    if (m_observer)
        m_observer->detach();
    m_observer.reset();
}

// The one definition of the table, used for the live database and for a backup target alike. A
// column added here must also go into the column lists of onEvent, onQuery and backup, which
// address their values by position.
QString QDoorDatabase::columns() const
{
    const QDatabaseDialect &d = m_manager->dialect();
    return QStringLiteral("id %1, doorNumber INT, cardNr VARCHAR(255), userId BIGINT, %2 BIGINT, "
                          "deviceTime BIGINT, direction INT, type INT, state INT, exData %3")
        .arg(d.identityPrimaryKey(), d.quoteName(QStringLiteral("time")), d.textMax());
}

// The statement has no "if missing" part, so callers look for the table first. The index on the
// time column serves the range conditions of onQuery, backup and cleanup, and the sort order of
// onQuery.
void QDoorDatabase::createTable(QSqlDatabase &db)
{
    const QDatabaseDialect &d = m_manager->dialect();
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("CREATE TABLE %1 (%2)").arg(kTable, columns())))
        m_manager->logSqlError(query, kSource);
    QSqlQuery(db).exec(d.createIndexIfMissing(
        QStringLiteral("doorTimeIdx"), kTable, d.quoteName(QStringLiteral("time"))));
}

void QDoorDatabase::start()
{
    QSqlDatabase &db = *m_manager->database();
    const QDatabaseDialect &d = m_manager->dialect();
    // Only the value 1 drops the table. The drop comes before the list of tables is read, so the
    // check below finds the table gone and creates it empty.
    if (m_app->cmdLine()->value(QStringLiteral("door.createDatabaseSchema"), 0).toInt() == 1) {
        m_app->log()->log(QStringLiteral("Recreating access control event database schema.\r\n"
                                         "REMOVING ALL DATABASE TABLES!"),
            kSource, QString());
        QSqlQuery(db).exec(d.dropTableIfExists(kTable));
    }
    if (!QDatabaseDialect::containsTable(d.tableNames(db), kTable))
        createTable(db);
}

// The bound is exclusive: an event whose time equals the given value stays.
void QDoorDatabase::cleanup(qint64 to)
{
    QSqlQuery query(*m_manager->database());
    query.prepare(QStringLiteral("DELETE FROM doorEvents WHERE %1 < ?")
                      .arg(m_manager->dialect().quoteName(QStringLiteral("time"))));
    query.addBindValue(to);
    if (!query.exec())
        m_manager->logSqlError(query, kSource);
}

// Stores first and publishes second, so that receivers get the event with its row id. An event
// that could not be inserted is logged and not published; one whose id could not be read back is
// still published, with the id 0.
void QDoorDatabase::onEvent(int, IfDoorEventNotify *message)
{
    if (message->context())
        return;
    QDoorEvent &event = qMsgData<QDoorEventNotify>(message)->event;
    // Whatever id the sender filled in is discarded; only the database assigns one.
    event.id = 0;
    if (event.state < kFirstListNotification) {
        QSqlDatabase &db = *m_manager->database();
        const QDatabaseDialect &d = m_manager->dialect();
        QSqlQuery query(db);
        query.prepare(QStringLiteral("INSERT INTO doorEvents(doorNumber, cardNr, userId, %1, "
                                     "deviceTime, direction, type, state, exData) VALUES(?, ?, "
                                     "?, ?, ?, ?, ?, ?, ?)")
                          .arg(d.quoteName(QStringLiteral("time"))));
        // The placeholders are positional, so this order must match the column list of the
        // statement above.
        for (const QVariant &value :
            {QVariant(event.doorNumber), QVariant(event.cardNo), QVariant(event.userId),
                QVariant(event.time), QVariant(event.deivceTime), QVariant(event.direction),
                QVariant(event.type), QVariant(event.state), QVariant(event.data)})
            query.addBindValue(value);
        if (!query.exec()) {
            m_manager->logSqlError(query, kSource);
            return;
        }
        // Asked on the same connection straight after the insert, before another statement can add
        // a row there.
        QSqlQuery last(db);
        if (last.exec(d.lastIdentityQuery(kTable, QStringLiteral("id"))) && last.next())
            event.id = last.value(0).toLongLong();
        else
            m_manager->logSqlError(last, kSource);
    }
    // The filter has to be on the message before it is published, since it decides for each user
    // whether the event is delivered.
    message->setForward(m_filter.get());
    m_observer->publish(message);
}

// Builds one SELECT from the conditions that the request sets, then drops the rows of doors the
// caller may not see. The command is finished on each path out, also when nothing was found.
void QDoorDatabase::onQuery(int, IfDoorEventQuery *command)
{
    const QDoorEventQueryReq &request = *qCmdRequest<QDoorEventQuery>(command);
    IfUnknownObject *context = command->context();
    const QDatabaseDialect &d = m_manager->dialect();
    const QString time = d.quoteName(QStringLiteral("time"));

    QList<qint32> doors;
    for (qint32 door : request.doors)
        if (checkDoorRight(door, m_owner, context))
            doors.append(door);
    // An empty door list in the request means all doors. If a request for doors 3 and 5 lost both
    // to the right check and went on, the IN condition below would be left out and the query would
    // read every door. With the right for 5 only, it becomes IN(5).
    if (!request.doors.isEmpty() && doors.isEmpty()) {
        // Only doors the caller may not see were asked for.
        command->finish(QCmdResult::Succeeded);
        return;
    }
    // SQL dialects put a row limit either after SELECT or at the end, so the dialect is asked for
    // both places. A limit of 0 or less means no limit.
    const bool limited = request.limit > 0;
    QString statement = QStringLiteral("SELECT ")
        + (limited ? d.topClause(request.limit) : QString())
        + QStringLiteral("id, doorNumber, cardNr, userId, %1, deviceTime, direction, type, "
                         "state, exData FROM doorEvents WHERE %1 BETWEEN :t1 AND :t2 ")
              .arg(time);
    // The numbers are written into the text because the list varies in length; they are 32-bit
    // integers, so only digits and a sign can appear.
    if (!doors.isEmpty()) {
        QStringList numbers;
        for (qint32 door : doors)
            numbers.append(QString::number(door));
        statement
            += QStringLiteral("AND doorNumber IN(%1) ").arg(numbers.join(QStringLiteral(", ")));
    }
    // Each optional condition is added here and bound further down under the same test. Both tests
    // must change together, or a placeholder is left without a value. For user and direction 0
    // means "not asked"; for type and state 0 is a value to search for, and only a negative number
    // switches the condition off.
    if (request.userId > 0)
        statement += QStringLiteral("AND userId = :userId ");
    // LIKE lets the caller use wildcards: "12%" finds the cards that begin with 12, while "12"
    // finds just that number.
    if (!request.cardNo.isEmpty())
        statement += QStringLiteral("AND cardNr LIKE :cardNr ");
    if (request.direction > 0)
        statement += QStringLiteral("AND direction = :direction ");
    if (request.type >= 0)
        statement += QStringLiteral("AND type = :type ");
    if (request.state >= 0)
        statement += QStringLiteral("AND state = :state ");
    statement += QStringLiteral("ORDER BY %1 %2").arg(time, request.desc ? "DESC" : "ASC");
    if (limited)
        statement += d.limitClause(request.limit);

    QSqlQuery query(*m_manager->database());
    // The rows are read once from first to last, so the driver need not keep those already passed.
    query.setForwardOnly(true);
    query.prepare(statement);
    // BETWEEN includes both ends; if time1 is later than time2, no row matches.
    query.bindValue(QStringLiteral(":t1"), request.time1);
    query.bindValue(QStringLiteral(":t2"), request.time2);
    if (request.userId > 0)
        query.bindValue(QStringLiteral(":userId"), request.userId);
    if (!request.cardNo.isEmpty())
        query.bindValue(QStringLiteral(":cardNr"), request.cardNo);
    if (request.direction > 0)
        query.bindValue(QStringLiteral(":direction"), request.direction);
    if (request.type >= 0)
        query.bindValue(QStringLiteral(":type"), request.type);
    if (request.state >= 0)
        query.bindValue(QStringLiteral(":state"), request.state);
    if (!query.exec()) {
        m_manager->logSqlError(query, kSource);
        command->finish(QCmdResult::Failed);
        return;
    }
    QDoorEventQueryRes *response = qCmdResponse<QDoorEventQuery>(command);
    while (query.next()) {
        QDoorEvent event;
        event.id = query.value(0).toLongLong();
        event.doorNumber = query.value(1).toInt();
        // Needed even after the check above: a request without a door list has no IN condition and
        // returns rows of all doors.
        if (!checkDoorRight(event.doorNumber, m_owner, context))
            continue;
        event.cardNo = query.value(2).toString();
        event.userId = query.value(3).toLongLong();
        event.time = query.value(4).toLongLong();
        event.deivceTime = query.value(5).toLongLong();
        event.direction = query.value(6).toInt();
        event.type = query.value(7).toInt();
        event.state = query.value(8).toInt();
        event.data = query.value(9).toString();
        // The text is not stored in the table; it is made from the state number at each query.
        event.stateString = doorStateText(event.state);
        response->events.append(event);
    }
    command->finish(QCmdResult::Succeeded);
}

// Copies the events between both times, ends included, into the target and keeps their ids. Rows
// go over in transactions of 1001, and a stop is noticed before each row.
void QDoorDatabase::backup(QSqlDatabase *target, qint64 from, qint64 to)
{
    const QDatabaseDialect &d = m_manager->dialect();
    const QString time = d.quoteName(QStringLiteral("time"));
    // Used for the SELECT and the INSERT, so that column i of the source belongs to placeholder i
    // of the target. The copy loop relies on there being ten.
    const QString list = QStringLiteral(
        "id, doorNumber, cardNr, userId, %1, deviceTime, direction, type, state, exData")
                             .arg(time);
    m_manager->setBackupState(QStringLiteral("Preparing access control events backup"), 0);
    QSqlQuery source(*m_manager->database());
    source.setForwardOnly(true);
    source.prepare(
        QStringLiteral("SELECT %1 FROM doorEvents WHERE %2 BETWEEN ? AND ?").arg(list, time));
    source.addBindValue(from);
    source.addBindValue(to);
    // A failed read is reported with 0 rows, before the target has been touched.
    if (!source.exec()) {
        m_manager->setBackupState(source.lastError().text(), 1);
        m_manager->reportBackup(kTable, 0, source.lastError().text());
        return;
    }
    if (m_manager->isBackupStopped())
        return;
    if (!QDatabaseDialect::containsTable(d.tableNames(*target), kTable))
        createTable(*target);
    // Prepares the target for explicit ids in a column that normally numbers itself; the
    // statements after the copy end this mode.
    for (const QString &statement : d.identityInsertBegin(kTable))
        QSqlQuery(*target).exec(statement);
    QSqlQuery insert(*target);
    insert.prepare(QStringLiteral("INSERT INTO doorEvents(%1) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
                       .arg(list));
    m_manager->setBackupState(QStringLiteral("Starting access control events backup"), 1);
    target->transaction();
    qint32 step = 2;
    int copied = 0;
    qint64 rows = 0; // inserted
    while (!m_manager->isBackupStopped() && source.next()) {
        // Tested before a row is written, so with 2500 rows the commits come after 1001 and 2002
        // rows, and the commit behind the loop takes the remaining 498. The step number goes from
        // 2 to 4 on the way.
        if (copied == 1001) {
            copied = 0;
            m_manager->setBackupState(QStringLiteral("Copying access control events"), step++);
            target->commit();
            target->transaction();
        }
        for (int i = 0; i < 10; ++i)
            insert.addBindValue(source.value(i));
        if (insert.exec())
            ++rows;
        else
            m_manager->logSqlError(insert, kSource);
        // Counts failed rows as well, as it only paces the commits; the number reported is in
        // rows.
        ++copied;
    }
    // Also reached after a stop: the rows inserted so far are kept, and the identity mode is ended
    // in any case.
    const bool committed = target->commit();
    for (const QString &statement : d.identityInsertEnd(kTable, QStringLiteral("id")))
        QSqlQuery(*target).exec(statement);
    if (!committed && !m_manager->isBackupStopped())
        m_manager->reportBackup(kTable, rows, target->lastError().text());
    if (!m_manager->isBackupStopped()) {
        m_manager->reportBackup(kTable, rows, QString());
        m_manager->setBackupState(QStringLiteral("Access control events backed up"), step);
    }
}
