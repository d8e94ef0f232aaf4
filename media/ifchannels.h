#pragma once

// The channel proxies' interfaces: the users' side (live views, actions,
// the PTZ manager, scheduler triggers) reads a channel's state and subscribes
// to one notifier per kind of change; the serving side (the observer's owner:
// a recorder plug-in, the door service, the virtual outputs) writes it.
//
// Getters return copies taken under the channel's lock; notifier getters
// return notifiers the channel owns. A stream index outside 0 to 3 makes a
// setter do nothing and a getter return its default. Notifications are sent
// after the lock is released, on the caller's thread.

#include "core/ifobjectproxy.h"

#include <QList>
#include <QMap>
#include <QPointF>
#include <QSize>
#include <QString>

struct IfFrame;
struct IfVideoStream;
class QNotify;

struct IfVideoChannel : IfObjectProxy
{
    Q_IF_ID("{83973517-390F-486E-B196-6A3AE917E666}")

    virtual QString presetName(int number) = 0;
    virtual QMap<int, QString> presets() = 0;
    virtual QString name() = 0;
    // kUnservedStreamCount until the serving side sets it.
    virtual int streamCount() = 0;
    static constexpr int kUnservedStreamCount = 3;
    // Owned by the channel; null outside 0 to 3.
    virtual IfVideoStream *stream(int index) = 0;
    // 0 no PTZ, 2 PTZ with absolute positioning, any other a PTZ camera.
    virtual int ptzType() = 0;
    virtual int keptValue() = 0;
    virtual int motionMask() = 0;
    virtual QNotify *motionNotify() = 0;
    virtual int servedValue() = 0;
    virtual bool hasSignal() = 0;
    virtual QNotify *signalNotify() = 0;
    virtual QPointF fisheyeCenter(int index) = 0;
    virtual double fisheyeMarginX(int index) = 0;
    virtual double fisheyeMarginY(int index) = 0;
    virtual QNotify *fisheyeNotify() = 0;
    // The number of motion-detection windows of the camera; 0 until the
    // serving side sets it.
    virtual int motionWindowCount() = 0;

protected:
    ~IfVideoChannel() override = default;
};

struct IfVideoChannelService : IfObjectProxyService
{
    Q_IF_ID("{8147126C-B894-4243-B182-11574C9284FF}")

    // (channel, stream index) when the size a stream's consumers want changes.
    virtual QNotify *streamSizeNotify() = 0;
    // (channel, stream index) when a stream's consumer kind appears or goes.
    virtual QNotify *streamUseNotify() = 0;
    virtual void setName(const QString &name) = 0;
    // Only while detached: stores the count clamped to 1..3.
    virtual bool setStreamCount(int count) = 0;
    virtual bool hasFirstConsumers(int index) = 0;
    virtual bool hasSecondConsumers(int index) = 0;
    virtual bool hasConsumers(int index) = 0;
    // Invalid outside 0 to 3.
    virtual QSize streamSize(int index) = 0;
    virtual void setStatusFrame(int index, IfFrame *frame) = 0;
    virtual void pushFrame(int index, IfFrame *frame) = 0;
    virtual void setPtzType(int type) = 0;
    virtual void setKeptValue(int value) = 0;
    virtual void setMotionMask(int mask) = 0;
    virtual void setServedValue(int value) = 0;
    virtual void setSignal(bool on) = 0;
    virtual void setStreamActive(int index, bool active) = 0;
    virtual void setPresetName(int number, const QString &name) = 0;
    virtual void removePresetName(int number) = 0;
    virtual void setFisheyeCenter(int index, const QPointF &center) = 0;
    virtual void setFisheyeMargins(int index, double x, double y) = 0;
    // Negative counts are stored as 0.
    virtual void setMotionWindowCount(int count) = 0;

protected:
    ~IfVideoChannelService() override = default;
};

struct IfAudioChannel : IfObjectProxy
{
    Q_IF_ID("{C08F9060-991F-48B2-90EA-E1A3F95E4559}")

    virtual QString name() = 0;
    virtual QNotify *nameNotify() = 0;
    virtual bool subscribeFirst() = 0;
    virtual bool subscribeSecond() = 0;
    // False when the count fell to 0 or below.
    virtual bool unsubscribeFirst() = 0;
    virtual bool unsubscribeSecond() = 0;
    // Of the last frame pushed; read without a lock.
    virtual void audioFormat(int *sampleRate, int *sampleCount) = 0;
    virtual QNotify *secondFrameNotify() = 0;
    virtual QNotify *firstFrameNotify() = 0;

protected:
    ~IfAudioChannel() override = default;
};

struct IfAudioChannelService : IfObjectProxyService
{
    Q_IF_ID("{EF06A8B3-7717-473B-A2AD-6B3CB8355615}")

    virtual void setName(const QString &name) = 0;
    virtual bool hasFirstListeners() = 0;
    virtual bool hasSecondListeners() = 0;
    virtual bool hasListeners() = 0;
    virtual void pushFirstFrame(IfFrame *frame) = 0;
    virtual void pushSecondFrame(IfFrame *frame) = 0;
    // (channel, 0) when a feed's count goes from 0 to 1 or from 1 to 0.
    virtual QNotify *listenersNotify() = 0;

protected:
    ~IfAudioChannelService() override = default;
};

struct IfInput : IfObjectProxy
{
    Q_IF_ID("{80901AB9-00CD-4D00-A5D7-AE01DBC9E9A9}")

    virtual QString name() = 0;
    virtual bool isActive() = 0;
    virtual QNotify *stateNotify() = 0;
    virtual bool isCommitted() = 0;
    virtual QNotify *committedNotify() = 0;
    // Acknowledges the last activation.
    virtual void commit() = 0;
    virtual QNotify *configNotify() = 0;

protected:
    ~IfInput() override = default;
};

struct IfInputService : IfObjectProxyService
{
    Q_IF_ID("{7FFED62F-F614-43B6-8DDE-36483DFDBE10}")

    virtual void setName(const QString &name) = 0;
    // An activation clears the committed flag.
    virtual void setActive(bool active) = 0;

protected:
    ~IfInputService() override = default;
};

struct IfOutput : IfObjectProxy
{
    Q_IF_ID("{85060A05-0730-4DDB-AE02-9F35C19FD89A}")

    virtual QString name() = 0;
    virtual bool isActive() = 0;
    virtual QNotify *stateNotify() = 0;
    virtual QNotify *configNotify() = 0;

protected:
    ~IfOutput() override = default;
};

struct IfOutputService : IfObjectProxyService
{
    Q_IF_ID("{29979F1C-988C-4720-9E57-C6B732F3E496}")

    virtual void setName(const QString &name) = 0;
    // Notifies every time, also without a change.
    virtual void setActive(bool active) = 0;

protected:
    ~IfOutputService() override = default;
};

struct IfDoor : IfObjectProxy
{
    Q_IF_ID("{A4764568-FE29-4509-A0DA-70E5A2244059}")

    virtual QString name() = 0;
    virtual QString layout() = 0;
    virtual int alarmState() = 0;
    virtual int physicalState() = 0;
    virtual int accessState() = 0;
    virtual int mode() = 0;
    virtual bool supportsAction(int mode) = 0;
    virtual QNotify *alarmNotify() = 0;
    virtual QNotify *physicalNotify() = 0;
    virtual QNotify *modeNotify() = 0;
    virtual QNotify *configNotify() = 0;
    virtual QNotify *accessNotify() = 0;

protected:
    ~IfDoor() override = default;
};

struct IfDoorService : IfObjectProxyService
{
    Q_IF_ID("{D35C0EF8-1075-4055-AF91-253E38B29DFB}")

    virtual void setName(const QString &name) = 0;
    virtual void setLayout(const QString &layout) = 0;
    virtual void setAlarmState(int state) = 0;
    // Goes back to 47 ("No access request") after the reset delay.
    virtual void setAccessState(int state) = 0;
    virtual void setPhysicalState(int state) = 0;
    virtual void setMode(int mode) = 0;
    virtual void setSupportedActions(const QList<int> &modes) = 0;

protected:
    ~IfDoorService() override = default;
};
