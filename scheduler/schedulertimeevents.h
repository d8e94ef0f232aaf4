#pragma once

// The built-in scheduler items that follow the clock: the dates event is
// active from a begin to an end instant and fires once when the range begins;
// the time table is active in the quarter hours of the week (local time) that
// its table marks and never fires. Each polls the clock with a check task,
// first 1000 ms after it is created or set, then every 30000 ms. Every Set
// clears the active mark and re-evaluates the task.
//
// Parameters (the item's own settings group): dates "beginTime", "endTime"
// (milliseconds since 1970-01-01 UTC, 64-bit); time table "week" (672 bits)
// and "title".
//
// Ownership: the task owns the item; the item holds one reference to its
// settings group. Thread: the core task-scheduler thread given at creation,
// on which the check runs. The clock is injectable.

#include "core/coretask.h"
#include "scheduler/ifscheduleritem.h"

#include <QBitArray>
#include <QDateTime>

#include <functional>

struct IfApp;
struct IfSettings;
struct IfTaskScheduler;

// The time source of the time events: the current date and time (local).
using QSchedulerClock = std::function<QDateTime()>;

class QSchedulerDatesEvent final : public IfSchedulerEvent
{
public:
    static constexpr int kFirstCheckMs = 1000;
    static constexpr int kCheckIntervalMs = 30000;

    QSchedulerDatesEvent(IfApp *app, IfSchedulerTask *task, IfSettings *settings,
        IfTaskScheduler *scheduler, const QString &itemId);
    ~QSchedulerDatesEvent() override;

    bool queryInterface(const QIfId &id, void **out) override;
    void deleteThis() override { delete this; }
    QString itemId() override { return m_id; }
    QString text() override;
    bool isActive() override { return m_active; }
    QSchedulerDescriptions parameters() override { return {}; }
    void handleCommand(IfCmdBase *command) override;

    // Replaces the clock (null: the system clock).
    void setClock(QSchedulerClock clock);
    qint64 begin() const { return m_begin; }
    qint64 end() const { return m_end; }

private:
    void armCheck(int ms);
    void check();

    bool m_active = false;
    IfApp *const m_app;
    IfSchedulerTask *const m_task;
    QIfHolder<IfSettings> m_settings;
    const QString m_id;
    qint64 m_begin = 0;
    qint64 m_end = 0;
    QCoreTask m_check;
    QSchedulerClock m_clock;
};

class QSchedulerTimeTableEvent final : public IfSchedulerEvent
{
public:
    static constexpr int kEntries = 672; // 7 days of 96 quarter hours
    static constexpr int kFirstCheckMs = 1000;
    static constexpr qint64 kCheckIntervalMs = 30000;

    QSchedulerTimeTableEvent(IfApp *app, IfSchedulerTask *task, IfSettings *settings,
        IfTaskScheduler *scheduler, const QString &itemId);
    ~QSchedulerTimeTableEvent() override;

    bool queryInterface(const QIfId &id, void **out) override;
    void deleteThis() override { delete this; }
    QString itemId() override { return m_id; }
    QString text() override { return m_title; }
    bool isActive() override { return m_active; }
    QSchedulerDescriptions parameters() override { return {}; }
    void handleCommand(IfCmdBase *command) override;

    // Replaces the clock (null: the system clock).
    void setClock(QSchedulerClock clock);
    QBitArray week() const { return m_week; }

    // The table entry of a local date and time: (day - 1) * 96 + hour * 4 +
    // minute / 15, Monday being day 1.
    static int entryOf(const QDateTime &local);

private:
    void armCheck(qint64 ms);
    void check();

    bool m_active = false;
    IfApp *const m_app;
    IfSchedulerTask *const m_task;
    QIfHolder<IfSettings> m_settings;
    QString m_title;
    const QString m_id;
    qint64 m_checkIntervalMs = kCheckIntervalMs;
    QCoreTask m_check;
    QBitArray m_week;
    QSchedulerClock m_clock;
};
