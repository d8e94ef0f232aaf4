#pragma once

// The built-in scheduler actions: switch an output on (and off again after a
// delay), recall a PTZ preset after a wait, recall one preset and a second
// one after a wait, start an external program. A task calls start when it
// enters its running state, stop when it leaves it and trigger at each firing
// of one of its events.
//
// Parameters (the action's own settings group): output "outputId",
// "delayTime" (seconds), "persistent"; PTZ "videoId", "preset" or "preset1"
// and "preset2", "waitTime" (seconds); program "programName", "programArgs".
//
// Ownership: the task owns the action; the action holds one reference to its
// settings group and to its device interface. Thread: the core task-scheduler
// thread given at creation, on which the delay runs. Creation and deletion
// may happen on the thread that logs in or out.

#include "core/coretask.h"
#include "scheduler/ifscheduleritem.h"

#include <QStringList>

#include <functional>

struct IfApp;
struct IfOutput;
struct IfSettings;
struct IfTaskScheduler;
struct IfVideoChannel;

// What every built-in action shares: the application, the task, the settings
// group and the item id.
class QSchedulerBuiltinAction : public IfSchedulerAction
{
public:
    bool queryInterface(const QIfId &id, void **out) override;
    void deleteThis() override { delete this; }
    QString itemId() override { return m_id; }

protected:
    QSchedulerBuiltinAction(
        IfApp *app, IfSchedulerTask *task, IfSettings *settings, const QString &itemId);
    ~QSchedulerBuiltinAction() override;

    IfApp *const m_app;
    IfSchedulerTask *const m_task;
    QIfHolder<IfSettings> m_settings;
    const QString m_id;
};

// A pending switch-off belongs to the output that was switched on: a Set or
// the action's deletion does it at once instead of dropping it, so the action
// never leaves an output on that it meant to switch off.
class QSchedulerOutputAction final : public QSchedulerBuiltinAction
{
public:
    QSchedulerOutputAction(IfApp *app, IfSchedulerTask *task, IfSettings *settings,
        IfTaskScheduler *scheduler, const QString &itemId);
    ~QSchedulerOutputAction() override;

    QString text() override;
    void start() override;
    void stop() override;
    void trigger(IfSchedulerEvent *event, const QSchedulerValues &values, bool running) override;
    void handleCommand(IfCmdBase *command) override;

    IfOutput *output() const { return m_output.get(); }
    bool isSwitchOffPending() const { return bool(m_offOutput); }

private:
    void switchOff();
    void switchOffNow();
    void send(IfOutput *output, bool on);

    QIfHolder<IfOutput> m_output;
    bool m_persistent = false;
    qint64 m_delayMs = 0;
    QString m_outputId;
    QCoreTask m_delay;
    // The output the pending switch-off is for; null when none is pending.
    QIfHolder<IfOutput> m_offOutput;
    // The output that start switched on for a non-persistent run, so that stop
    // switches that one off even when a Set chose another output meanwhile.
    QIfHolder<IfOutput> m_onOutput;
};

// What the two PTZ actions share: the channel ("videoId"), the wait time
// ("waitTime") and the delay that recalls a preset after it.
class QSchedulerPtzAction : public QSchedulerBuiltinAction
{
public:
    void trigger(IfSchedulerEvent *event, const QSchedulerValues &values, bool running) override;

    IfVideoChannel *channel() const { return m_channel.get(); }

protected:
    // Reads the channel and the wait time and looks the channel up.
    QSchedulerPtzAction(IfApp *app, IfSchedulerTask *task, IfSettings *settings,
        IfTaskScheduler *scheduler, const QString &itemId);
    ~QSchedulerPtzAction() override;

    // A Set: drops the armed recall and the channel and looks the new one
    // up; when found takes it, the wait time and what take adds, and stores
    // them (store adds its own keys). Completes the command.
    void set(IfCmdBase *command, const QString &videoId, qint32 waitTime,
        const std::function<void()> &take, const std::function<void(IfSettings *)> &store);

    QIfHolder<IfVideoChannel> m_channel;
    QCoreTask m_delay;
    QString m_videoId;
    qint32 m_waitMs = 0;
};

// Recalls its preset once the task has stayed running for the wait time.
class QSchedulerPtzPresetAction final : public QSchedulerPtzAction
{
public:
    QSchedulerPtzPresetAction(IfApp *app, IfSchedulerTask *task, IfSettings *settings,
        IfTaskScheduler *scheduler, const QString &itemId);
    ~QSchedulerPtzPresetAction() override;

    QString text() override;
    void start() override;
    void stop() override;
    void handleCommand(IfCmdBase *command) override;

private:
    void recall();

    qint32 m_preset = 0;
};

// Recalls preset 1 when the task starts running and preset 2 the wait time
// after it stops.
class QSchedulerPtzPresetsAction final : public QSchedulerPtzAction
{
public:
    QSchedulerPtzPresetsAction(IfApp *app, IfSchedulerTask *task, IfSettings *settings,
        IfTaskScheduler *scheduler, const QString &itemId);
    ~QSchedulerPtzPresetsAction() override;

    QString text() override;
    void start() override;
    void stop() override;
    void handleCommand(IfCmdBase *command) override;

private:
    void recallSecond();

    qint32 m_preset1 = 0;
    qint32 m_preset2 = 0;
};

// Starts its program at every firing: a detached process in the working
// folder of the running program, the arguments passed one by one, no shell.
// The text variables are put into the arguments only; the program name is
// used as stored and must be an absolute path, so that the data of a firing
// can never choose what runs.
class QSchedulerStartProgramAction final : public QSchedulerBuiltinAction
{
public:
    QSchedulerStartProgramAction(IfApp *app, IfSchedulerTask *task, IfSettings *settings,
        IfTaskScheduler *scheduler, const QString &itemId);
    ~QSchedulerStartProgramAction() override;

    QString text() override;
    void start() override { }
    void stop() override { }
    void trigger(IfSchedulerEvent *event, const QSchedulerValues &values, bool running) override;
    void handleCommand(IfCmdBase *command) override;

private:
    QString m_programName;
    QStringList m_programArgs;
};
