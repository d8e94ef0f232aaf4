#pragma once

// The built-in scheduler items that watch one device object and report a
// state that has lasted for the activation time: an output switched on, an
// input active, motion (or no motion) in chosen windows of a camera, a camera
// without signal, a device that is not connected. Each class serves a task as
// an event and as a condition.
//
// An item looks its object up by the path in its parameters, subscribes to
// one notifier of it and, once the watched state has held for the activation
// time, sets its active mark and tells its task (update, then fireEvent with
// its text variables). When the state ends it clears the mark and tells the
// task again. Every Set re-evaluates the task, since it may clear the mark.
//
// Parameters (the item's own settings group): "activationTime" (seconds),
// the path key of the class ("outputId", "inputId", "videoId", "deviceId")
// and, for motion, "windowMask".
//
// Ownership: the task owns the item; the item holds one reference to its
// settings group and to the watched interface. Thread: the core task-scheduler
// thread given at creation; notifications arrive there as queued callbacks and
// the delay runs there. Creation and deletion may happen on the thread that
// logs in or out; deletion cancels the callbacks and the delay.

#include "core/corecallback.h"
#include "core/coretask.h"
#include "scheduler/ifscheduleritem.h"

#include <functional>

struct IfApp;
struct IfInput;
struct IfObjectProxy;
struct IfOutput;
struct IfSettings;
struct IfTaskScheduler;
struct IfVideoChannel;

// What the five classes share; Device is the interface of the watched object.
template <class Device> class QSchedulerDeviceEvent : public IfSchedulerEvent
{
public:
    bool queryInterface(const QIfId &id, void **out) override;
    void deleteThis() override { delete this; }
    QString itemId() override { return m_id; }
    QString text() override;
    bool isActive() override { return m_active; }
    QSchedulerDescriptions parameters() override;

    // Watched object, path and activation time in milliseconds.
    Device *device() const { return m_device.get(); }
    QString path() const { return m_path; }
    qint64 activationMs() const { return m_activationMs; }

protected:
    // pathKey: the settings key of the object path; deviceOnly: the item
    // gives only "DeviceName" as its text variable.
    QSchedulerDeviceEvent(IfApp *app, IfSchedulerTask *task, IfSettings *settings,
        IfTaskScheduler *scheduler, const QString &itemId, const QString &pathKey, bool deviceOnly);
    ~QSchedulerDeviceEvent() override;

    // Reads the parameters and subscribes when the object is found. Called
    // by the constructor of each class, once its own members are set.
    void load();

    // A Set: drops the object and the delay (and the mark, see clearOnSet),
    // looks the path up, and on success takes the time, the path and what
    // take adds, subscribes and stores the values (store adds its own keys);
    // on failure drops the subscriptions and the active mark. Completes the
    // command, then re-evaluates the task.
    void set(IfCmdBase *command, const QString &path, qint32 activationSeconds,
        const std::function<void()> &take, const std::function<void(IfSettings *)> &store);

    // Cancels the held run and posts the fire step after the activation time.
    void startDelay();
    void cancelDelay();
    // Sets the mark, tells the task that the state changed, then that the
    // item fired with its text variables.
    void fire();
    // Clears the mark and tells the task.
    void deactivate();

    // For the items that fire once per period in which the watched state
    // holds (m_pending marks the running delay): the state was reported.
    void heldStateReported(bool holds);
    // For the items that fire while something is missing (a signal, a
    // connection): its presence was reported.
    void presenceReported(bool present);

    virtual void subscribe() = 0;
    // The activation time has passed: fires unless the item is active.
    virtual void onDelay();
    // The text of the configured item.
    virtual QString configuredText() = 0;
    // What a Set clears before it looks the new object up.
    virtual void clearOnSet() { }
    // Called by fire after the mark was set.
    virtual void onActivated() { }
    // The class's extra parameters, read by load.
    virtual void loadExtra(IfSettings *) { }

    QString secondsText() const;

    bool m_active = false;
    // The delay runs for a held state and the item has not fired yet.
    bool m_pending = false;
    IfApp *const m_app;
    IfSchedulerTask *const m_task;
    QIfHolder<Device> m_device;
    // Cleared before the device is released (declared after it).
    QCoreCallback m_callback;
    QIfHolder<IfSettings> m_settings;
    qint64 m_activationMs = 0;
    const QString m_id;
    QString m_path;
    QCoreTask m_delay;

private:
    void delayElapsed() { onDelay(); }

    const QString m_pathKey;
    const bool m_deviceOnly;
};

class QSchedulerOutputEvent final : public QSchedulerDeviceEvent<IfOutput>
{
public:
    QSchedulerOutputEvent(IfApp *app, IfSchedulerTask *task, IfSettings *settings,
        IfTaskScheduler *scheduler, const QString &itemId);
    ~QSchedulerOutputEvent() override;
    void handleCommand(IfCmdBase *command) override;

private:
    void subscribe() override;
    void onDelay() override;
    QString configuredText() override;
    void clearOnSet() override;
    void onState();
};

class QSchedulerInputEvent final : public QSchedulerDeviceEvent<IfInput>
{
public:
    QSchedulerInputEvent(IfApp *app, IfSchedulerTask *task, IfSettings *settings,
        IfTaskScheduler *scheduler, const QString &itemId);
    ~QSchedulerInputEvent() override;
    void handleCommand(IfCmdBase *command) override;

private:
    void subscribe() override;
    QString configuredText() override;
    void clearOnSet() override;
    void onState();
};

// Motion mode fires when a window of the mask shows motion; no-motion mode
// (an item id containing "VideoNoMotion") when none of them does.
class QSchedulerVideoMotionEvent final : public QSchedulerDeviceEvent<IfVideoChannel>
{
public:
    QSchedulerVideoMotionEvent(IfApp *app, IfSchedulerTask *task, IfSettings *settings,
        IfTaskScheduler *scheduler, const QString &itemId);
    ~QSchedulerVideoMotionEvent() override;
    void handleCommand(IfCmdBase *command) override;

    bool isMotionMode() const { return m_motionMode; }
    quint32 windowMask() const { return m_windowMask; }

private:
    void subscribe() override;
    QString configuredText() override;
    void clearOnSet() override;
    void onActivated() override { m_pending = false; }
    void loadExtra(IfSettings *settings) override;
    void onMotion();
    bool isHit();

    bool m_motionMode = true;
    quint32 m_windowMask = 0;
};

class QSchedulerVideoNoSignalEvent final : public QSchedulerDeviceEvent<IfVideoChannel>
{
public:
    QSchedulerVideoNoSignalEvent(IfApp *app, IfSchedulerTask *task, IfSettings *settings,
        IfTaskScheduler *scheduler, const QString &itemId);
    ~QSchedulerVideoNoSignalEvent() override;
    void handleCommand(IfCmdBase *command) override;

private:
    void subscribe() override;
    QString configuredText() override;
    void onSignal();
};

// Watches whether an observer serves the device object (the device is
// connected); fires when none has for the activation time.
class QSchedulerNoDeviceEvent final : public QSchedulerDeviceEvent<IfObjectProxy>
{
public:
    QSchedulerNoDeviceEvent(IfApp *app, IfSchedulerTask *task, IfSettings *settings,
        IfTaskScheduler *scheduler, const QString &itemId);
    ~QSchedulerNoDeviceEvent() override;
    void handleCommand(IfCmdBase *command) override;

private:
    void subscribe() override;
    QString configuredText() override;
    void onAttach();
};
