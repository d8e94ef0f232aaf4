/*
 * Carries out the built-in actions of a task: switching an output, moving a camera to presets and
 * starting a program. Each action reads its configuration from its settings when constructed and
 * replaces it through its Set command, which also writes it back. The output and PTZ actions look
 * up their channel at those two moments and work through start and stop, with one delay object for
 * whatever has to happen later. A trigger outside the running state plays a start and a stop in
 * one go. A pending delay must be cancelled before the configuration changes or the object goes
 * away.
 */
#include "scheduler/schedulerdeviceactions.h"

#include "core/ifapp.h"
#include "core/ifapplog.h"
#include "core/ifsettings.h"
#include "framework/generalmessages.h"
#include "media/ifchannels.h"
#include "messages/scheduler_messages/schedulermessages.h"
#include "scheduler/scheduleritemsupport.h"
#include "scheduler/schedulervariables.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>

using namespace QSchedulerItemSupport;

namespace {

// These keys are used both when an item is loaded and when its Set command stores it; changing one
// makes already saved items fall back to the default value.
const QString kDelayTime = QStringLiteral("delayTime");
const QString kOutputId = QStringLiteral("outputId");
const QString kPersistent = QStringLiteral("persistent");
const QString kVideoId = QStringLiteral("videoId");
const QString kPreset = QStringLiteral("preset");
const QString kPreset1 = QStringLiteral("preset1");
const QString kPreset2 = QStringLiteral("preset2");
const QString kWaitTime = QStringLiteral("waitTime");
const QString kProgramName = QStringLiteral("programName");
const QString kProgramArgs = QStringLiteral("programArgs");

// Multiplies in 64 bits and clamps, because the product can leave the 32-bit range: 3000000
// seconds would be 3000000000 ms and becomes INT_MAX, 2147483647.
qint32 millisecondsOf(qint32 seconds)
{
    const qint64 ms = qint64(seconds) * 1000;
    return ms > INT_MAX ? INT_MAX : (ms < INT_MIN ? INT_MIN : qint32(ms));
}

// Builds a recall message and sends it to the channel. A missing application, channel or message
// ends it silently, so callers need not check the channel first.
void recallPreset(IfApp *app, IfVideoChannel *channel, qint32 preset)
{
    if (!channel || !app)
        return;
    QIfHolder<QPtzPresetRecallMsg> message = qIoCreate<QPtzPresetRecallMsg>(app->ioManager());
    if (!message)
        return;
    message->dataRecord().position = preset;
    channel->request(message.get());
}

} // namespace

// ---------------------------------------------------------------------------
// Shared part.

QSchedulerBuiltinAction::QSchedulerBuiltinAction(
    IfApp *app, IfSchedulerTask *task, IfSettings *settings, const QString &itemId)
    : m_app(app)
    , m_task(task)
    , m_settings(settings)
    , m_id(itemId)
{ }

QSchedulerBuiltinAction::~QSchedulerBuiltinAction() = default;

bool QSchedulerBuiltinAction::queryInterface(const QIfId &id, void **out)
{
    return qIfQueryOwned<IfUnknownInterface, IfUnknownDeleteable, IfSchedulerAction>(this, id, out);
}

// ---------------------------------------------------------------------------
// Output action.

QSchedulerOutputAction::QSchedulerOutputAction(IfApp *app, IfSchedulerTask *task,
    IfSettings *settings, IfTaskScheduler *scheduler, const QString &itemId)
    : QSchedulerBuiltinAction(app, task, settings, itemId)
    , m_delay(schedulerOf(app, scheduler))
{
    if (m_settings) {
        // The setting is in seconds, the member in 64-bit milliseconds, so even the largest 32-bit
        // number of seconds fits without clamping.
        m_delayMs = qint64(m_settings->value(kDelayTime, 0).toInt()) * 1000;
        m_outputId = m_settings->value(kOutputId, QString()).toString();
        m_persistent = m_settings->value(kPersistent, false).toBool();
    }
    // When the lookup finds nothing, m_output stays null: text() then reports the item as not
    // configured and start() does nothing.
    m_output = lookUp<IfOutput>(m_app, m_outputId);
}

QSchedulerOutputAction::~QSchedulerOutputAction()
{
    // A switch-off still waiting for its delay is sent now, since the delay ends with this object
    // and the output would otherwise stay on.
    switchOffNow();
}

QString QSchedulerOutputAction::text()
{
    if (!m_output)
        return notConfiguredText();
    if (m_persistent)
        return QCoreApplication::translate("QSchedulerOutputAction", "Change %1 state")
            .arg(m_output->name());
    return QCoreApplication::translate(
        "QSchedulerOutputAction", "Change %1 state for at least %2 sec.")
        .arg(m_output->name(), QString::number(m_delayMs / 1000));
}

void QSchedulerOutputAction::send(IfOutput *output, bool on)
{
    if (!output || !m_app)
        return;
    QIfHolder<QSetOutput> command = qIoCreate<QSetOutput>(m_app->ioManager());
    if (!command)
        return;
    command->requestRecord().on = on;
    output->request(command.get());
}

void QSchedulerOutputAction::start()
{
    if (!m_output)
        return;
    // A start during the delay calls off the pending switch-off. With a delay of 5 seconds, a stop
    // at second 0 and a start at second 3, nothing is switched off at second 5; the next stop
    // begins a new 5 seconds.
    m_delay.cancel();
    m_offOutput = QIfHolder<IfOutput>();
    // Remembers the output that was really switched on, so that stop() turns off that one even if
    // a Set command has chosen another in between. A persistent action remembers none, which is
    // what leaves its output on.
    m_onOutput = m_persistent ? QIfHolder<IfOutput>() : m_output;
    send(m_output.get(), true);
}

void QSchedulerOutputAction::stop()
{
    QIfHolder<IfOutput> output = std::move(m_onOutput);
    // The explicit reset makes the member null whatever the move leaves behind; a second stop must
    // not find the same output again.
    m_onOutput = QIfHolder<IfOutput>();
    // Without a remembered output, a persistent action has nothing to undo, while any other still
    // switches off the configured output. An action made persistent after its start does have a
    // remembered output and skips this block, so that output is still switched off.
    if (!output) {
        if (m_persistent || !m_output)
            return;
        output = m_output;
    }
    // Kept apart from m_output because the delay may run out after the configuration has changed;
    // a non-null value also marks a switch-off as pending.
    m_offOutput = output;
    m_delay.set(this, &QSchedulerOutputAction::switchOff);
    m_delay.postDelayed(delayMs(m_delayMs));
}

void QSchedulerOutputAction::switchOff()
{
    // Emptied before sending, so the pending mark is gone and switchOffNow() cannot send the
    // command a second time.
    QIfHolder<IfOutput> output = std::move(m_offOutput);
    m_offOutput = QIfHolder<IfOutput>();
    send(output.get(), false);
}

void QSchedulerOutputAction::switchOffNow()
{
    // Cancelled first, so the delay cannot fire after the switch-off has been done by hand.
    m_delay.cancel();
    if (m_offOutput)
        switchOff();
}

void QSchedulerOutputAction::trigger(IfSchedulerEvent *, const QSchedulerValues &, bool running)
{
    // In the running state start() and stop() do the work. With a delay of 0 the output would go
    // on and off at once, so such a firing is ignored.
    if (running || m_delayMs == 0)
        return;
    // With a delay of 5 seconds this switches the output on now and off in 5 seconds. For a
    // persistent action stop() returns early, and the output stays on.
    start();
    stop();
}

void QSchedulerOutputAction::handleCommand(IfCmdBase *command)
{
    if (auto *setCmd = commandAs<QSchedulerSetOutputAction>(command)) {
        const QSchedulerSetOutputActionReq &request = setCmd->requestRecord();
        // The pending switch-off is for the output configured so far.
        switchOffNow();
        m_output = QIfHolder<IfOutput>();
        m_output = lookUp<IfOutput>(m_app, request.output);
        // The remaining fields and the settings are written only once the output is found, so an
        // unknown id changes none of them.
        if (!m_output) {
            command->setResult(false);
            return;
        }
        m_delayMs = qint64(request.delayTime) * 1000;
        m_persistent = request.persistent;
        m_outputId = request.output;
        if (m_settings) {
            m_settings->setValue(kDelayTime, request.delayTime);
            m_settings->setValue(kOutputId, request.output);
            m_settings->setValue(kPersistent, request.persistent);
            m_settings->sync();
        }
        command->setResult(true);
    } else if (auto *getCmd = commandAs<QSchedulerGetOutputAction>(command)) {
        QSchedulerGetOutputActionRes &response = getCmd->responseRecord();
        response.outputs = channelList(m_app, QStringLiteral("output"));
        // The configured id is reported even when no such output was found, so the configuration
        // view can still show it.
        response.output = m_outputId;
        response.delayTime = seconds(m_delayMs);
        response.persistent = m_persistent;
        command->setResult(true);
    }
}

// ---------------------------------------------------------------------------
// Shared part of the PTZ actions.

QSchedulerPtzAction::QSchedulerPtzAction(IfApp *app, IfSchedulerTask *task, IfSettings *settings,
    IfTaskScheduler *scheduler, const QString &itemId)
    : QSchedulerBuiltinAction(app, task, settings, itemId)
    , m_delay(schedulerOf(app, scheduler))
{
    if (m_settings) {
        m_videoId = m_settings->value(kVideoId, QString()).toString();
        // Clamped here because the PTZ wait is held in 32-bit milliseconds, unlike the delay of
        // the output action.
        m_waitMs = millisecondsOf(m_settings->value(kWaitTime, 0).toInt());
    }
    m_channel = lookUp<IfVideoChannel>(m_app, m_videoId);
}

QSchedulerPtzAction::~QSchedulerPtzAction() = default;

void QSchedulerPtzAction::trigger(IfSchedulerEvent *, const QSchedulerValues &, bool running)
{
    // As the other device actions: a firing outside the running state is a
    // start followed by a stop, which for the one-preset action recalls nothing.
    if (running || m_waitMs == 0)
        return;
    // For the two-preset action this recalls the first preset at once and arms the second for the
    // end of the wait.
    start();
    stop();
}

// Common part of both PTZ Set commands, including the result. The caller passes what differs: take
// copies the presets into the members, store writes them to the settings. Both run only after the
// channel is found, so a refused command changes no preset, and store never gets null settings.
void QSchedulerPtzAction::set(IfCmdBase *command, const QString &videoId, qint32 waitTime,
    const std::function<void()> &take, const std::function<void(IfSettings *)> &store)
{
    // A recall armed for the old channel must not move the new one.
    m_delay.cancel();
    m_channel = QIfHolder<IfVideoChannel>();
    m_channel = lookUp<IfVideoChannel>(m_app, videoId);
    if (!m_channel) {
        command->setResult(false);
        return;
    }
    take();
    m_waitMs = millisecondsOf(waitTime);
    m_videoId = videoId;
    if (m_settings) {
        m_settings->setValue(kVideoId, videoId);
        store(m_settings.get());
        // The settings keep the seconds as requested while the member is clamped. For 3000000
        // seconds, 3000000 is stored, but a Get command reports 2147483.
        m_settings->setValue(kWaitTime, waitTime);
        m_settings->sync();
    }
    command->setResult(true);
}

// ---------------------------------------------------------------------------
// PTZ preset action.

QSchedulerPtzPresetAction::QSchedulerPtzPresetAction(IfApp *app, IfSchedulerTask *task,
    IfSettings *settings, IfTaskScheduler *scheduler, const QString &itemId)
    : QSchedulerPtzAction(app, task, settings, scheduler, itemId)
{
    if (m_settings)
        m_preset = m_settings->value(kPreset, 0).toInt();
}

QSchedulerPtzPresetAction::~QSchedulerPtzPresetAction()
{
    // Before this part is gone: the delay calls recall.
    m_delay.cancel();
}

QString QSchedulerPtzPresetAction::text()
{
    if (!m_channel)
        return notConfiguredText();
    return QCoreApplication::translate(
        "QSchedulerPtzPresetAction", "Recall preset %1 on %2 after %3 sec.")
        .arg(QString::number(m_preset), m_channel->name(), QString::number(m_waitMs / 1000));
}

void QSchedulerPtzPresetAction::start()
{
    if (!m_channel)
        return;
    // Nothing moves yet: the recall comes only if the task is still running when the wait is over.
    // With a wait of 10 seconds, a stop after 4 seconds means no recall at all.
    m_delay.set(this, &QSchedulerPtzPresetAction::recall);
    m_delay.postDelayed(delayMs(m_waitMs));
}

void QSchedulerPtzPresetAction::stop()
{
    m_delay.cancel();
}

void QSchedulerPtzPresetAction::recall()
{
    // Reads channel and preset when the delay fires, not when it was armed; set() cancels the
    // delay first, so the two belong together.
    recallPreset(m_app, m_channel.get(), m_preset);
}

void QSchedulerPtzPresetAction::handleCommand(IfCmdBase *command)
{
    if (auto *setCmd = commandAs<QSchedulerSetPtzPreset>(command)) {
        // The lambdas below hold references to this request. That works because set() calls them
        // before it returns and does not keep them.
        const QSchedulerSetPtzPresetReq &request = setCmd->requestRecord();
        set(
            command, request.videoId, request.waitTime, [&] { m_preset = request.preset; },
            [&](IfSettings *settings) { settings->setValue(kPreset, request.preset); });
    } else if (auto *getCmd = commandAs<QSchedulerGetPtzPreset>(command)) {
        QSchedulerGetPtzPresetRes &response = getCmd->responseRecord();
        response.channels = channelList(m_app, QStringLiteral("video"));
        response.videoId = m_videoId;
        response.preset = m_preset;
        response.waitTime = m_waitMs / 1000;
        command->setResult(true);
    }
}

// ---------------------------------------------------------------------------
// PTZ presets action.

QSchedulerPtzPresetsAction::QSchedulerPtzPresetsAction(IfApp *app, IfSchedulerTask *task,
    IfSettings *settings, IfTaskScheduler *scheduler, const QString &itemId)
    : QSchedulerPtzAction(app, task, settings, scheduler, itemId)
{
    if (m_settings) {
        m_preset1 = m_settings->value(kPreset1, 0).toInt();
        m_preset2 = m_settings->value(kPreset2, 0).toInt();
    }
}

QSchedulerPtzPresetsAction::~QSchedulerPtzPresetsAction()
{
    // Before this part is gone: the delay calls recallSecond.
    m_delay.cancel();
}

QString QSchedulerPtzPresetsAction::text()
{
    if (!m_channel)
        return notConfiguredText();
    return QCoreApplication::translate("QSchedulerPtzPresetsAction",
        "Recall preset %1 on %2. In the end recall preset %3 after %4 sec.")
        .arg(QString::number(m_preset1), m_channel->name(), QString::number(m_preset2),
            QString::number(m_waitMs / 1000));
}

void QSchedulerPtzPresetsAction::start()
{
    if (!m_channel)
        return;
    // Drops a return still pending from the last stop. With a wait of 10 seconds, a stop at second
    // 0 and a start at second 6, the camera stays at the first preset instead of leaving it at
    // second 10.
    m_delay.cancel();
    recallPreset(m_app, m_channel.get(), m_preset1);
}

void QSchedulerPtzPresetsAction::stop()
{
    // Armed without looking at the channel, because recallPreset() ignores a missing one when the
    // delay fires.
    m_delay.set(this, &QSchedulerPtzPresetsAction::recallSecond);
    m_delay.postDelayed(delayMs(m_waitMs));
}

void QSchedulerPtzPresetsAction::recallSecond()
{
    recallPreset(m_app, m_channel.get(), m_preset2);
}

void QSchedulerPtzPresetsAction::handleCommand(IfCmdBase *command)
{
    if (auto *setCmd = commandAs<QSchedulerSetPtzPresets>(command)) {
        const QSchedulerSetPtzPresetsReq &request = setCmd->requestRecord();
        set(
            command, request.videoId, request.waitTime,
            [&] {
                m_preset1 = request.preset1;
                m_preset2 = request.preset2;
            },
            [&](IfSettings *settings) {
                settings->setValue(kPreset1, request.preset1);
                settings->setValue(kPreset2, request.preset2);
            });
    } else if (auto *getCmd = commandAs<QSchedulerGetPtzPresets>(command)) {
        QSchedulerGetPtzPresetsRes &response = getCmd->responseRecord();
        response.channels = channelList(m_app, QStringLiteral("video"));
        response.videoId = m_videoId;
        response.preset1 = m_preset1;
        response.preset2 = m_preset2;
        response.waitTime = m_waitMs / 1000;
        command->setResult(true);
    }
}

// ---------------------------------------------------------------------------
// Start-program action.

QSchedulerStartProgramAction::QSchedulerStartProgramAction(IfApp *app, IfSchedulerTask *task,
    IfSettings *settings, IfTaskScheduler *, const QString &itemId)
    : QSchedulerBuiltinAction(app, task, settings, itemId)
{
    if (m_settings) {
        m_programName = m_settings->value(kProgramName, QString()).toString();
        m_programArgs = m_settings->value(kProgramArgs, QStringList()).toStringList();
    }
}

QSchedulerStartProgramAction::~QSchedulerStartProgramAction() = default;

QString QSchedulerStartProgramAction::text()
{
    if (m_programName.isEmpty())
        return notConfiguredText();
    return QCoreApplication::translate("QSchedulerStartProgramAction", "Start program: %1")
        .arg(m_programName);
}

// Runs at each firing, whether or not the task is in the running state, and leaves nothing to undo
// later.
void QSchedulerStartProgramAction::trigger(IfSchedulerEvent *, const QSchedulerValues &values, bool)
{
    QStringList arguments;
    for (const QString &argument : qAsConst(m_programArgs)) {
        const QString value = substituteVariables(argument, values);
        // An argument that is empty after substitution is dropped, not passed as an empty string,
        // so the ones behind it move up: of three arguments whose second turns out empty, the
        // program gets the first and the third.
        if (!value.isEmpty())
            arguments.append(value);
    }
    if (m_programName.isEmpty())
        return;
    // The name is never substituted: the data of a firing (a recorder's
    // event text, a channel name) must not choose the program. A relative
    // name would be searched on the PATH, so only an absolute one runs.
    const bool started = QDir::isAbsolutePath(m_programName)
        && QProcess::startDetached(m_programName, arguments, QDir::currentPath());
    // A name that is not an absolute path ends up here just like a failed start. A successful
    // start only means that the program was launched; it runs detached, and its exit code is not
    // seen.
    if (!started && m_app && m_app->log())
        m_app->log()->log(QStringLiteral("Can't run program %1 %2")
                              .arg(m_programName, arguments.join(QLatin1Char(' '))),
            QStringLiteral("Scheduler"), QStringLiteral("Core"));
}

void QSchedulerStartProgramAction::handleCommand(IfCmdBase *command)
{
    if (auto *setCmd = commandAs<QSchedulerSetStartProgram>(command)) {
        const QSchedulerSetStartProgramReq &request = setCmd->requestRecord();
        // The name is taken as given, even an empty one, which makes the item not configured
        // again; whether the path is absolute is decided at each trigger.
        m_programName = request.programName;
        m_programArgs = request.programArgs;
        if (m_settings) {
            m_settings->setValue(kProgramName, m_programName);
            m_settings->setValue(kProgramArgs, m_programArgs);
            m_settings->sync();
        }
        command->setResult(true);
    } else if (auto *getCmd = commandAs<QSchedulerGetStartProgram>(command)) {
        getCmd->responseRecord().programName = m_programName;
        getCmd->responseRecord().programArgs = m_programArgs;
        command->setResult(true);
    }
}
