#pragma once

// The proxies of a device's audio channels, alarm inputs, relay outputs and
// doors (path groups "audio", "input", "output", "door"). Each keeps its
// channel's state, written by the serving side and read by the users, with
// one notifier per kind of change. They keep their state across attach and
// detach.
//
// Ownership: counted (both faces share one count). Thread: any; the base
// mutex guards the state (the audio channel has its own mutex for its counts
// and name); notifications are sent after the lock is released.

#include "core/iftask.h"
#include "media/ifchannels.h"
#include "media/objectproxybase.h"

#include <atomic>

struct IfApp;

class QAudioChannel final : public QObjectProxyBase<IfAudioChannel, IfAudioChannelService>
{
public:
    explicit QAudioChannel(const QString &path);

    QString name() override;
    QNotify *nameNotify() override { return &m_nameNotify; }
    bool subscribeFirst() override { return subscribe(m_firstCount); }
    bool subscribeSecond() override { return subscribe(m_secondCount); }
    bool unsubscribeFirst() override { return unsubscribe(m_firstCount); }
    bool unsubscribeSecond() override { return unsubscribe(m_secondCount); }
    void audioFormat(int *sampleRate, int *sampleCount) override;
    QNotify *secondFrameNotify() override { return &m_secondFrameNotify; }
    QNotify *firstFrameNotify() override { return &m_firstFrameNotify; }

    void setName(const QString &name) override;
    bool hasFirstListeners() override;
    bool hasSecondListeners() override;
    bool hasListeners() override;
    void pushFirstFrame(IfFrame *frame) override { push(m_firstFrameNotify, frame); }
    void pushSecondFrame(IfFrame *frame) override { push(m_secondFrameNotify, frame); }
    QNotify *listenersNotify() override { return &m_listenersNotify; }

private:
    ~QAudioChannel() override = default;
    bool subscribe(int &count);
    bool unsubscribe(int &count);
    void push(QNotify &notify, IfFrame *frame);

    int m_firstCount = 0;
    int m_secondCount = 0;
    std::atomic<int> m_sampleRate {0};
    std::atomic<int> m_sampleCount {0};
    QString m_name;
    QMutex m_audioMutex;
    QNotify m_secondFrameNotify;
    QNotify m_firstFrameNotify;
    QNotify m_nameNotify;
    QNotify m_listenersNotify;
};

class QInput final : public QObjectProxyBase<IfInput, IfInputService>
{
public:
    explicit QInput(const QString &path);

    QString name() override;
    bool isActive() override;
    QNotify *stateNotify() override { return &m_stateNotify; }
    bool isCommitted() override;
    QNotify *committedNotify() override { return &m_committedNotify; }
    void commit() override;
    QNotify *configNotify() override { return &m_configNotify; }

    void setName(const QString &name) override;
    void setActive(bool active) override;

private:
    ~QInput() override = default;

    bool m_active = false;
    bool m_committed = true;
    QString m_name;
    QNotify m_stateNotify;
    QNotify m_committedNotify;
    QNotify m_configNotify;
};

class QOutput final : public QObjectProxyBase<IfOutput, IfOutputService>
{
public:
    explicit QOutput(const QString &path);

    QString name() override;
    bool isActive() override { return m_active.load(); }
    QNotify *stateNotify() override { return &m_stateNotify; }
    QNotify *configNotify() override { return &m_configNotify; }

    void setName(const QString &name) override;
    void setActive(bool active) override;

private:
    ~QOutput() override = default;

    std::atomic<bool> m_active {false};
    QString m_name;
    QNotify m_stateNotify;
    QNotify m_configNotify;
};

// A door. An access state set by the serving side goes back to 47 ("No
// access request") once, after the reset delay, on the core task scheduler;
// a new access state within the delay replaces the pending reset.
class QDoor final : public QObjectProxyBase<IfDoor, IfDoorService>
{
public:
    static constexpr int kAccessResetMs = 5000;
    static constexpr int kNoAccessRequest = 47;

    // The reset runs on app's core task scheduler, resetMs after a request.
    QDoor(IfApp *app, const QString &path, int resetMs = kAccessResetMs);
    QDoor(IfTaskScheduler *scheduler, const QString &path, int resetMs = kAccessResetMs);

    QString name() override;
    QString layout() override;
    int alarmState() override;
    int physicalState() override;
    int accessState() override;
    int mode() override;
    bool supportsAction(int mode) override;
    QNotify *alarmNotify() override { return &m_alarmNotify; }
    QNotify *physicalNotify() override { return &m_physicalNotify; }
    QNotify *modeNotify() override { return &m_modeNotify; }
    QNotify *configNotify() override { return &m_configNotify; }
    QNotify *accessNotify() override { return &m_accessNotify; }

    void setName(const QString &name) override;
    void setLayout(const QString &layout) override;
    void setAlarmState(int state) override;
    void setAccessState(int state) override;
    void setPhysicalState(int state) override;
    void setMode(int mode) override;
    void setSupportedActions(const QList<int> &modes) override;

    bool isResetPending();

private:
    class ResetTask;
    ~QDoor() override; // cancels the pending reset
    void resetAccess(quint64 generation);
    template <class T> void store(T &field, const T &value, QNotify &notify);

    QString m_name;
    QString m_layout;
    int m_alarmState = 10;
    int m_physicalState = 20;
    int m_accessState = kNoAccessRequest;
    int m_mode = 0;
    QList<int> m_supportedActions;
    QNotify m_alarmNotify;
    QNotify m_modeNotify;
    QNotify m_physicalNotify;
    QNotify m_configNotify;
    QNotify m_accessNotify;
    const int m_resetMs;
    IfTaskScheduler *m_scheduler;
    // The pending reset; it carries the generation it was armed for, so a
    // reset already running when a new state arrives leaves that state alone.
    QIfHolder<IfTaskCancellable> m_resetTask;
    quint64 m_generation = 0;
};
