/*
 * Two events that poll a clock, keep an active mark and tell their task when it changes. Each
 * check arms the next one: the dates event stops doing so once its end has passed, while the time
 * table goes on until it is destroyed. A Set command replaces the values, stores them, drops the
 * pending check and starts again from an inactive mark; a Get command copies the values out.
 * Between commands only check() changes the mark, so a change of the clock shows with the delay of
 * the polling.
 */
#include "scheduler/schedulertimeevents.h"

#include "core/ifsettings.h"
#include "messages/scheduler_messages/schedulermessages.h"
#include "scheduler/scheduleritemsupport.h"

#include <QCoreApplication>

using namespace QSchedulerItemSupport;

namespace {

const QString kBeginTime = QStringLiteral("beginTime");
const QString kEndTime = QStringLiteral("endTime");
const QString kWeek = QStringLiteral("week");
const QString kTitle = QStringLiteral("title");

QDateTime systemNow()
{
    return QDateTime::currentDateTime();
}

// Translated at each call, so the text follows the translator installed at that time.
QString defaultTitle()
{
    return QCoreApplication::translate("QSchedulerTimeTableEvent", "Time table");
}

} // namespace

// ---------------------------------------------------------------------------
// Dates event.

QSchedulerDatesEvent::QSchedulerDatesEvent(IfApp *app, IfSchedulerTask *task, IfSettings *settings,
    IfTaskScheduler *scheduler, const QString &itemId)
    : m_app(app)
    , m_task(task)
    , m_settings(settings)
    , m_id(itemId)
    , m_check(schedulerOf(app, scheduler))
    , m_clock(&systemNow)
{
    if (m_settings) {
        m_begin = m_settings->value(kBeginTime, qint64(0)).toLongLong();
        m_end = m_settings->value(kEndTime, qint64(0)).toLongLong();
    }
    m_active = false;
    // An unset range (0 and 0) or a reversed one arms nothing, and the event stays inactive until
    // a Set brings a valid range.
    if (m_begin < m_end)
        armCheck(kFirstCheckMs);
}

QSchedulerDatesEvent::~QSchedulerDatesEvent()
{
    // The pending check is bound to this object and must not run after it is gone.
    m_check.cancel();
}

bool QSchedulerDatesEvent::queryInterface(const QIfId &id, void **out)
{
    return qIfQueryOwned<IfUnknownInterface, IfUnknownDeleteable, IfSchedulerEvent>(this, id, out);
}

void QSchedulerDatesEvent::setClock(QSchedulerClock clock)
{
    // Calling an empty std::function throws, so check() relies on m_clock always holding a target.
    m_clock = clock ? std::move(clock) : QSchedulerClock(&systemNow);
}

QString QSchedulerDatesEvent::text()
{
    // Zero marks a date as not set, so one missing date is enough for the unconfigured text.
    if (m_begin == 0 || m_end == 0)
        return notConfiguredText();
    const QString begin
        = QDateTime::fromMSecsSinceEpoch(m_begin).toLocalTime().date().toString(Qt::ISODate);
    const QString end
        = QDateTime::fromMSecsSinceEpoch(m_end).toLocalTime().date().toString(Qt::ISODate);
    return QCoreApplication::translate("QSchedulerDatesEvent", "Date is between %1 and %2")
        .arg(begin, end);
}

void QSchedulerDatesEvent::armCheck(int ms)
{
    m_check.set(this, &QSchedulerDatesEvent::check);
    m_check.postDelayed(ms);
}

void QSchedulerDatesEvent::check()
{
    const qint64 now = m_clock().toMSecsSinceEpoch();
    // The range includes its begin and excludes its end. With begin 100000 and end 200000, a check
    // at 99999 only arms the next, one at 100000 activates, and one at 200000 deactivates.
    if (now < m_end) {
        // The mark lets the event fire once per range. An item created in the middle of a range
        // also fires, at its first check, since the mark starts out cleared.
        if (now >= m_begin && !m_active) {
            m_active = true;
            // The actions are triggered with the running state the task had
            // before the range began; then the task re-evaluates.
            if (m_task) {
                m_task->fireEvent(this, QSchedulerValues());
                m_task->update(this);
            }
        }
        armCheck(kCheckIntervalMs);
        return;
    }
    // The range is over and no further check is armed. If the mark was never set, as with a range
    // already past at load, the task hears nothing.
    if (m_active) {
        m_active = false;
        if (m_task)
            m_task->update(this);
    }
}

void QSchedulerDatesEvent::handleCommand(IfCmdBase *command)
{
    // A command of neither type falls through with no result set.
    if (auto *setCmd = commandAs<QSchedulerSetTaskDates>(command)) {
        const QSchedulerSetTaskDatesReq &request = setCmd->requestRecord();
        m_begin = request.begin;
        m_end = request.end;
        if (m_settings) {
            m_settings->setValue(kBeginTime, m_begin);
            m_settings->setValue(kEndTime, m_end);
            m_settings->sync();
        }
        // The pending check belongs to the old range, so it is dropped before a new one is armed.
        // As the mark is cleared too, setting a range that includes the present fires again at the
        // next check.
        m_check.cancel();
        m_active = false;
        if (m_begin < m_end)
            armCheck(kFirstCheckMs);
        command->setResult(true);
        // The mark was cleared: a task running on it must not stay running.
        if (m_task)
            m_task->update(this);
    } else if (auto *getCmd = commandAs<QSchedulerGetTaskDates>(command)) {
        getCmd->responseRecord().begin = m_begin;
        getCmd->responseRecord().end = m_end;
        command->setResult(true);
    }
}

// ---------------------------------------------------------------------------
// Time table.

QSchedulerTimeTableEvent::QSchedulerTimeTableEvent(IfApp *app, IfSchedulerTask *task,
    IfSettings *settings, IfTaskScheduler *scheduler, const QString &itemId)
    : m_app(app)
    , m_task(task)
    , m_settings(settings)
    , m_title(defaultTitle())
    , m_id(itemId)
    , m_check(schedulerOf(app, scheduler))
    , m_week(kEntries)
    , m_clock(&systemNow)
{
    if (m_settings) {
        // A stored table of another size keeps the entries it has.
        const QBitArray stored = m_settings->value(kWeek, QBitArray(kEntries)).toBitArray();
        for (int i = 0; i < kEntries && i < stored.size(); ++i)
            m_week.setBit(i, stored.testBit(i));
        m_title = m_settings->value(kTitle, defaultTitle()).toString();
    }
    m_active = false;
    // Armed even when no entry is marked: a week repeats and has no end after which polling could
    // stop.
    armCheck(kFirstCheckMs);
}

QSchedulerTimeTableEvent::~QSchedulerTimeTableEvent()
{
    m_check.cancel();
}

bool QSchedulerTimeTableEvent::queryInterface(const QIfId &id, void **out)
{
    return qIfQueryOwned<IfUnknownInterface, IfUnknownDeleteable, IfSchedulerEvent>(this, id, out);
}

void QSchedulerTimeTableEvent::setClock(QSchedulerClock clock)
{
    m_clock = clock ? std::move(clock) : QSchedulerClock(&systemNow);
}

// Wednesday 13:50 gives 2 * 96 + 13 * 4 + 50 / 15 = 192 + 52 + 3 = 247. Valid times run from 0
// (Monday 00:00) to 671 (Sunday 23:45 and later).
int QSchedulerTimeTableEvent::entryOf(const QDateTime &local)
{
    const int day = local.date().dayOfWeek(); // Monday 1 ... Sunday 7
    const QTime time = local.time();
    return (day - 1) * 96 + time.hour() * 4 + time.minute() / 15;
}

void QSchedulerTimeTableEvent::armCheck(qint64 ms)
{
    m_check.set(this, &QSchedulerTimeTableEvent::check);
    m_check.postDelayed(delayMs(ms));
}

void QSchedulerTimeTableEvent::check()
{
    const int entry = entryOf(m_clock().toLocalTime());
    // An invalid date has day 0 and yields a negative entry; the range test turns that into "off"
    // before testBit() could be given a bad index.
    const bool on = entry >= 0 && entry < kEntries && m_week.testBit(entry);
    // Only a change is reported, so neighbouring marked quarter hours form one unbroken active
    // period.
    if (on != m_active) {
        m_active = on;
        if (m_task)
            m_task->update(this);
    }
    armCheck(m_checkIntervalMs);
}

void QSchedulerTimeTableEvent::handleCommand(IfCmdBase *command)
{
    if (auto *setCmd = commandAs<QSchedulerSetTimeTable>(command)) {
        const QSchedulerSetTimeTableReq &request = setCmd->requestRecord();
        m_title = request.title;
        // A shorter table changes just the entries it has: 96 entries replace Monday and leave the
        // other days as they were.
        for (int i = 0; i < kEntries && i < int(request.week.size()); ++i)
            m_week.setBit(i, request.week[size_t(i)]);
        if (m_settings) {
            m_settings->setValue(kTitle, m_title);
            m_settings->setValue(kWeek, m_week);
            m_settings->sync();
        }
        m_check.cancel();
        // If the present quarter hour is marked, the task stops at the update() below and can run
        // again after the first check.
        m_active = false;
        armCheck(kFirstCheckMs);
        command->setResult(true);
        // The mark was cleared: a task running on it must not stay running.
        if (m_task)
            m_task->update(this);
    } else if (auto *getCmd = commandAs<QSchedulerGetTimeTable>(command)) {
        QSchedulerGetTimeTableRes &response = getCmd->responseRecord();
        response.title = m_title;
        // Bounded by both sizes, so a response with fewer entries gets only the first ones.
        for (int i = 0; i < kEntries && i < int(response.week.size()); ++i)
            response.week[size_t(i)] = m_week.testBit(i);
        command->setResult(true);
    }
}
