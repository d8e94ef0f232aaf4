/*
 * Turns the state reports of a watched output, input, video channel or device into scheduler
 * events that become active, and fire once, when a condition has held for the activation time. The
 * shared template loads and replaces the configuration, runs the delay and informs the task; the
 * concrete events pick the notifier, read the state and answer their Set and Get commands. A
 * report passes from the notifier through a handler such as onState to the delay, and from there
 * through onDelay to fire. The opposite report cancels the delay or, after the firing, deactivates
 * the event.
 */
#include "scheduler/schedulerdeviceevents.h"

#include "core/ifapp.h"
#include "core/ifdeviceinfo.h"
#include "core/ifdevicemanager.h"
#include "core/ifsettings.h"
#include "media/ifchannels.h"
#include "messages/scheduler_messages/schedulermessages.h"
#include "scheduler/scheduleritemsupport.h"
#include "scheduler/schedulervariables.h"

#include <QCoreApplication>

using namespace QSchedulerItemSupport;

namespace {

// Keys in the item's settings group. load and set must agree on them, or a value saved by a Set is
// not found at the next start.
const QString kActivationTime = QStringLiteral("activationTime");
const QString kWindowMask = QStringLiteral("windowMask");

} // namespace

// ---------------------------------------------------------------------------
// Shared part.

template <class Device>
QSchedulerDeviceEvent<Device>::QSchedulerDeviceEvent(IfApp *app, IfSchedulerTask *task,
    IfSettings *settings, IfTaskScheduler *scheduler, const QString &itemId, const QString &pathKey,
    bool deviceOnly)
    : m_app(app)
    , m_task(task)
    , m_callback(schedulerOf(app, scheduler))
    , m_settings(settings)
    , m_id(itemId)
    , m_delay(schedulerOf(app, scheduler))
    , m_pathKey(pathKey)
    , m_deviceOnly(deviceOnly)
{ }

template <class Device> QSchedulerDeviceEvent<Device>::~QSchedulerDeviceEvent()
{
    // The notifiers belong to the watched object: unsubscribe before it is released.
    m_callback.clear();
    // The delay calls back into this object, so it must not stay armed past this point.
    m_delay.cancel();
}

template <class Device>
bool QSchedulerDeviceEvent<Device>::queryInterface(const QIfId &id, void **out)
{
    return qIfQueryOwned<IfUnknownInterface, IfUnknownDeleteable, IfSchedulerEvent>(this, id, out);
}

// configuredText uses m_device without a check of its own; this test is what makes that valid.
template <class Device> QString QSchedulerDeviceEvent<Device>::text()
{
    return m_device ? configuredText() : notConfiguredText();
}

template <class Device> QSchedulerDescriptions QSchedulerDeviceEvent<Device>::parameters()
{
    // The same flag selects the values in fire, so the variables offered here and those filled in
    // at a firing follow one choice.
    return sourceVariableDescriptions(m_deviceOnly);
}

// Called from the constructors of the concrete events, not from the shared one: subscribe and
// loadExtra are theirs, and a virtual call made while the base is being built would not reach
// them.
template <class Device> void QSchedulerDeviceEvent<Device>::load()
{
    if (m_settings) {
        // Widened before the multiplication: 3,000,000 seconds give 3,000,000,000 ms, which no
        // longer fits in 32 bits. A missing value counts as 0.
        m_activationMs = qint64(m_settings->value(kActivationTime, 0).toInt()) * 1000;
        m_path = m_settings->value(m_pathKey, QString()).toString();
        loadExtra(m_settings.get());
    }
    // When the lookup fails, m_path keeps the stored value, so a Get still reports it while text()
    // says the item is not configured. Nothing is subscribed then, and only a Set looks a path up
    // again.
    m_device = lookUp<Device>(m_app, m_path);
    if (m_device)
        subscribe();
}

// Replaces the watched object and the activation time as one step. take puts further request
// values into members and store writes them to the settings; both may be null, and both run before
// this returns, so they may capture the caller's locals by reference.
template <class Device>
void QSchedulerDeviceEvent<Device>::set(IfCmdBase *command, const QString &path,
    qint32 activationSeconds, const std::function<void()> &take,
    const std::function<void(IfSettings *)> &store)
{
    // Looked up into a local first, so that a failed lookup leaves the subscription, the running
    // delay and the members untouched.
    QIfHolder<Device> device = lookUp<Device>(m_app, path);
    if (!device) {
        // Refused: the item goes on watching what it watched, as the stored
        // settings (which stay) say, rather than standing unconfigured until
        // the next start.
        command->setResult(false);
        return;
    }
    m_callback.clear();
    m_device = QIfHolder<Device>();
    // A delay begun for the former object must not fire in the name of the new one.
    cancelDelay();
    clearOnSet();
    m_device = device;
    m_activationMs = qint64(activationSeconds) * 1000;
    m_path = path;
    // Has to come before subscribe, which may already judge the current state by these values, as
    // the motion event does with its window mask.
    if (take)
        take();
    subscribe();
    if (m_settings) {
        m_settings->setValue(kActivationTime, activationSeconds);
        m_settings->setValue(m_pathKey, path);
        if (store)
            store(m_settings.get());
        m_settings->sync();
    }
    command->setResult(true);
    // Clearing the active state above bypasses deactivate, so the task has to be told here that
    // the item changed.
    if (m_task)
        m_task->update(this);
}

template <class Device> void QSchedulerDeviceEvent<Device>::startDelay()
{
    // An activation time of 0 takes this way too: the event fires from the delay, not from within
    // the state report.
    m_delay.set(this, &QSchedulerDeviceEvent::delayElapsed);
    m_delay.postDelayed(delayMs(m_activationMs));
}

template <class Device> void QSchedulerDeviceEvent<Device>::cancelDelay()
{
    m_delay.cancel();
}

// The active mark is set before the task is called, so a state report arriving while the task
// handles the firing finds this period already counted. The task gets the update first and the
// firing second.
template <class Device> void QSchedulerDeviceEvent<Device>::fire()
{
    const QSchedulerValues values = eventSourceVariables(m_app, m_path, m_deviceOnly);
    m_active = true;
    onActivated();
    if (m_task) {
        m_task->update(this);
        m_task->fireEvent(this, values);
    }
}

// The end of a period is only an update for the task; it fires nothing.
template <class Device> void QSchedulerDeviceEvent<Device>::deactivate()
{
    m_active = false;
    if (m_task)
        m_task->update(this);
}

// For states that are reported while they hold. With 5 seconds: "on" at 0 starts the delay, a
// repeat at 2 is ignored, the event fires at 5, and "off" at 9 deactivates it. Had "off" come at
// 3, the delay would have been cancelled and nothing fired.
template <class Device> void QSchedulerDeviceEvent<Device>::heldStateReported(bool holds)
{
    if (holds) {
        // The state may be reported again and again; the activation time
        // runs from its beginning, and one period fires once.
        if (!m_pending && !m_active) {
            m_pending = true;
            startDelay();
        }
    } else if (m_active) {
        m_pending = false;
        deactivate();
    } else {
        m_pending = false;
        cancelDelay();
    }
}

// The reverse of heldStateReported: the event waits for an absence, so presence ends the period or
// cancels the delay. An absence reported while the event is active changes nothing.
template <class Device> void QSchedulerDeviceEvent<Device>::presenceReported(bool present)
{
    if (present) {
        if (m_active)
            deactivate();
        else
            cancelDelay();
    } else if (!m_active) {
        startDelay();
    }
}

template <class Device> void QSchedulerDeviceEvent<Device>::onDelay()
{
    // Delays may be started again by repeated reports during an active period; this check keeps
    // the period at one firing.
    if (m_active)
        return;
    fire();
}

template <class Device> QString QSchedulerDeviceEvent<Device>::secondsText() const
{
    // Exact, because m_activationMs is only ever set as whole seconds times 1000.
    return QString::number(m_activationMs / 1000);
}

// The template's members are defined in this source file, so each device type needs its
// instantiation here; an event on a further type would otherwise fail to link.
template class QSchedulerDeviceEvent<IfOutput>;
template class QSchedulerDeviceEvent<IfInput>;
template class QSchedulerDeviceEvent<IfVideoChannel>;
template class QSchedulerDeviceEvent<IfObjectProxy>;

// ---------------------------------------------------------------------------
// Output event.

QSchedulerOutputEvent::QSchedulerOutputEvent(IfApp *app, IfSchedulerTask *task,
    IfSettings *settings, IfTaskScheduler *scheduler, const QString &itemId)
    : QSchedulerDeviceEvent(
        app, task, settings, scheduler, itemId, QStringLiteral("outputId"), false)
{
    load();
}

QSchedulerOutputEvent::~QSchedulerOutputEvent() = default;

// The current state is not looked at: an output that is already on is noticed with its next
// report, and the activation time runs from there.
void QSchedulerOutputEvent::subscribe()
{
    m_callback.clear();
    m_pending = false;
    m_callback.connect(m_device->stateNotify(), this, &QSchedulerOutputEvent::onState);
}

void QSchedulerOutputEvent::onState()
{
    // The output reports its state again and again; one "on" period fires once.
    if (m_device)
        heldStateReported(m_device->isActive());
}

void QSchedulerOutputEvent::onDelay()
{
    // The wait is over; from here on m_active, set by fire, is what holds back repeated reports.
    m_pending = false;
    QSchedulerDeviceEvent::onDelay();
}

QString QSchedulerOutputEvent::configuredText()
{
    // Both values go into one arg call, which replaces them in a single pass, so a "%2" inside a
    // device name stays as it is.
    return QCoreApplication::translate(
        "QSchedulerOutputEvent", "%1 is activated for at least %2 sec.")
        .arg(m_device->name(), secondsText());
}

// Without this, a period of the former output would block the first firing for the new one, as
// heldStateReported starts no delay while either mark is set.
void QSchedulerOutputEvent::clearOnSet()
{
    m_active = false;
    m_pending = false;
}

// A command of another type passes through with its result untouched.
void QSchedulerOutputEvent::handleCommand(IfCmdBase *command)
{
    if (auto *setCmd = commandAs<QSchedulerSetOutputEvent>(command)) {
        const QSchedulerSetOutputEventReq &request = setCmd->requestRecord();
        set(command, request.output, request.activationTime, nullptr, nullptr);
    } else if (auto *getCmd = commandAs<QSchedulerGetOutputEvent>(command)) {
        QSchedulerGetOutputEventRes &response = getCmd->responseRecord();
        response.outputs = channelList(m_app, QStringLiteral("output"));
        response.output = m_path;
        response.activationTime = seconds(m_activationMs);
        command->setResult(true);
    }
}

// ---------------------------------------------------------------------------
// Input event.

QSchedulerInputEvent::QSchedulerInputEvent(IfApp *app, IfSchedulerTask *task, IfSettings *settings,
    IfTaskScheduler *scheduler, const QString &itemId)
    : QSchedulerDeviceEvent(
        app, task, settings, scheduler, itemId, QStringLiteral("inputId"), false)
{
    load();
}

QSchedulerInputEvent::~QSchedulerInputEvent() = default;

void QSchedulerInputEvent::subscribe()
{
    m_callback.clear();
    m_callback.connect(m_device->stateNotify(), this, &QSchedulerInputEvent::onState);
}

// Unlike the output event, this one keeps no pending mark: every "on" report calls startDelay,
// even while active, and the check in onDelay prevents a second firing.
void QSchedulerInputEvent::onState()
{
    if (!m_device)
        return;
    if (m_device->isActive())
        startDelay();
    else if (m_active)
        deactivate();
    else
        cancelDelay();
}

QString QSchedulerInputEvent::configuredText()
{
    return QCoreApplication::translate(
        "QSchedulerInputEvent", "%1 is activated for at least %2 sec.")
        .arg(m_device->name(), secondsText());
}

void QSchedulerInputEvent::clearOnSet()
{
    m_active = false;
}

void QSchedulerInputEvent::handleCommand(IfCmdBase *command)
{
    if (auto *setCmd = commandAs<QSchedulerSetInputEvent>(command)) {
        const QSchedulerSetInputEventReq &request = setCmd->requestRecord();
        set(command, request.input, request.activationTime, nullptr, nullptr);
    } else if (auto *getCmd = commandAs<QSchedulerGetInputEvent>(command)) {
        QSchedulerGetInputEventRes &response = getCmd->responseRecord();
        response.inputs = channelList(m_app, QStringLiteral("input"));
        response.input = m_path;
        response.activationTime = seconds(m_activationMs);
        command->setResult(true);
    }
}

// ---------------------------------------------------------------------------
// Video motion event.

QSchedulerVideoMotionEvent::QSchedulerVideoMotionEvent(IfApp *app, IfSchedulerTask *task,
    IfSettings *settings, IfTaskScheduler *scheduler, const QString &itemId)
    : QSchedulerDeviceEvent(
        app, task, settings, scheduler, itemId, QStringLiteral("videoId"), false)
    , m_motionMode(!itemId.contains(QLatin1String("VideoNoMotion")))
{
    // Must follow the setup of m_motionMode, which subscribe reads. One class serves both events;
    // the item id decides which.
    load();
}

QSchedulerVideoMotionEvent::~QSchedulerVideoMotionEvent() = default;

void QSchedulerVideoMotionEvent::loadExtra(IfSettings *settings)
{
    m_windowMask = settings->value(kWindowMask, 0u).toUInt();
}

// Only windows in the mask count. With mask 5, a motion mask of 4 gives 4, so there is motion; a
// motion mask of 2 gives 0, which is a hit for the no-motion event. With mask 0 the motion event
// never hits and the no-motion event hits at every look.
bool QSchedulerVideoMotionEvent::isHit()
{
    const bool motion = (m_windowMask & quint32(m_device->motionMask())) != 0;
    return m_motionMode ? motion : !motion;
}

void QSchedulerVideoMotionEvent::subscribe()
{
    m_callback.clear();
    m_callback.connect(m_device->motionNotify(), this, &QSchedulerVideoMotionEvent::onMotion);
    // Motion already present is noticed at the next change; its absence
    // would never be reported, so it is looked at now.
    if (!m_motionMode && isHit()) {
        startDelay();
        // Marks the delay as running, so that the next report without motion does not start it
        // anew.
        m_pending = true;
    }
}

void QSchedulerVideoMotionEvent::onMotion()
{
    if (m_device)
        heldStateReported(isHit());
}

QString QSchedulerVideoMotionEvent::configuredText()
{
    if (m_motionMode)
        return QCoreApplication::translate(
            "QSchedulerVideoMotionEvent", "Motion lasting more than %1 sec detected on %2.")
            .arg(secondsText(), m_device->name());
    return QCoreApplication::translate(
        "QSchedulerVideoMotionEvent", "No motion for at least %1 sec detected on %2.")
        .arg(secondsText(), m_device->name());
}

void QSchedulerVideoMotionEvent::clearOnSet()
{
    m_active = false;
    m_pending = false;
}

void QSchedulerVideoMotionEvent::handleCommand(IfCmdBase *command)
{
    if (auto *setCmd = commandAs<QSchedulerSetVideoMotionEvent>(command)) {
        const QSchedulerSetVideoMotionEventReq &request = setCmd->requestRecord();
        // The message carries the mask as a signed number; the casts here and in the Get keep all
        // 32 bits, so a mask with the top bit set comes back unchanged.
        const quint32 mask = quint32(request.windowMask);
        set(
            command, request.video, request.activationTime, [&] { m_windowMask = mask; },
            [&](IfSettings *settings) { settings->setValue(kWindowMask, mask); });
        if (!m_device)
            m_pending = false;
    } else if (auto *getCmd = commandAs<QSchedulerGetVideoMotionEvent>(command)) {
        QSchedulerGetVideoMotionEventRes &response = getCmd->responseRecord();
        response.channels = channelList(m_app, QStringLiteral("video"));
        response.video = m_path;
        response.activationTime = seconds(m_activationMs);
        response.windowMask = qint32(m_windowMask);
        command->setResult(true);
    }
}

// ---------------------------------------------------------------------------
// Video no-signal event.

QSchedulerVideoNoSignalEvent::QSchedulerVideoNoSignalEvent(IfApp *app, IfSchedulerTask *task,
    IfSettings *settings, IfTaskScheduler *scheduler, const QString &itemId)
    : QSchedulerDeviceEvent(
        app, task, settings, scheduler, itemId, QStringLiteral("videoId"), false)
{
    load();
}

QSchedulerVideoNoSignalEvent::~QSchedulerVideoNoSignalEvent() = default;

void QSchedulerVideoNoSignalEvent::subscribe()
{
    // Also covers a Set: an active state left from the former channel would keep the new one from
    // starting its delay.
    m_active = false;
    m_callback.clear();
    m_callback.connect(m_device->signalNotify(), this, &QSchedulerVideoNoSignalEvent::onSignal);
    // A signal that is already missing may bring no further report, so the wait starts at once.
    if (!m_device->hasSignal())
        startDelay();
}

void QSchedulerVideoNoSignalEvent::onSignal()
{
    if (m_device)
        presenceReported(m_device->hasSignal());
}

QString QSchedulerVideoNoSignalEvent::configuredText()
{
    return QCoreApplication::translate(
        "QSchedulerVideoNoSignalEvent", "No signal for at least %1 sec on %2.")
        .arg(secondsText(), m_device->name());
}

void QSchedulerVideoNoSignalEvent::handleCommand(IfCmdBase *command)
{
    if (auto *setCmd = commandAs<QSchedulerSetVideoNoSignalEvent>(command)) {
        const QSchedulerSetVideoNoSignalEventReq &request = setCmd->requestRecord();
        set(command, request.video, request.activationTime, nullptr, nullptr);
    } else if (auto *getCmd = commandAs<QSchedulerGetVideoNoSignalEvent>(command)) {
        QSchedulerGetVideoNoSignalEventRes &response = getCmd->responseRecord();
        response.channels = channelList(m_app, QStringLiteral("video"));
        response.video = m_path;
        response.activationTime = seconds(m_activationMs);
        command->setResult(true);
    }
}

// ---------------------------------------------------------------------------
// No-device event.

QSchedulerNoDeviceEvent::QSchedulerNoDeviceEvent(IfApp *app, IfSchedulerTask *task,
    IfSettings *settings, IfTaskScheduler *scheduler, const QString &itemId)
    : QSchedulerDeviceEvent(
        app, task, settings, scheduler, itemId, QStringLiteral("deviceId"), true)
{
    load();
}

QSchedulerNoDeviceEvent::~QSchedulerNoDeviceEvent() = default;

void QSchedulerNoDeviceEvent::subscribe()
{
    m_active = false;
    m_callback.clear();
    m_callback.connect(m_device->connectionNotify(), this, &QSchedulerNoDeviceEvent::onAttach);
    // A device that is absent from the start, for instance at program start, is counted from now
    // instead of from its next disconnection.
    if (!m_device->isAttached())
        startDelay();
}

void QSchedulerNoDeviceEvent::onAttach()
{
    if (m_device)
        presenceReported(m_device->isAttached());
}

QString QSchedulerNoDeviceEvent::configuredText()
{
    QString name;
    QIfHolder<IfDeviceInfo> info;
    IfDeviceManager *devices = m_app ? m_app->deviceManager() : nullptr;
    // The name comes from the device manager by the stored path, not from the watched proxy. When
    // the manager or the entry is missing, the text is still built, with an empty name.
    if (devices && devices->device(m_path, info.slot()) && info)
        name = info->name();
    return QCoreApplication::translate(
        "QSchedulerNoDeviceEvent", "%1 has not been connected for %2 sec.")
        .arg(name, secondsText());
}

void QSchedulerNoDeviceEvent::handleCommand(IfCmdBase *command)
{
    if (auto *setCmd = commandAs<QSchedulerSetNoDeviceEvent>(command)) {
        const QSchedulerSetNoDeviceEventReq &request = setCmd->requestRecord();
        set(command, request.device, request.activationTime, nullptr, nullptr);
    } else if (auto *getCmd = commandAs<QSchedulerGetNoDeviceEvent>(command)) {
        QSchedulerGetNoDeviceEventRes &response = getCmd->responseRecord();
        response.devices = deviceList(m_app, QStringLiteral("pelk"));
        response.device = m_path;
        response.activationTime = seconds(m_activationMs);
        command->setResult(true);
    }
}
