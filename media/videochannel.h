#pragma once

// The camera proxy of a channel path "video..live..<archive>..<device>..<n>":
// the state of one camera and its four video streams. The serving side
// (a recorder plug-in) writes the state through IfVideoChannelService; at
// attach the streams show "Camera connected", at detach the camera clears
// what its observer had set and shows "Camera not connected".
//
// Ownership: counted (both faces share one count); owns its streams. The
// application object is not owned and must outlive the channel. Thread: any;
// the base mutex guards the state.

#include "media/ifchannels.h"
#include "media/objectproxybase.h"
#include "media/videostream.h"

struct IfApp;
struct IfFrameAllocator;

class QVideoChannel final : public QObjectProxyBase<IfVideoChannel, IfVideoChannelService>
{
public:
    static constexpr int kStreams = 4;

    QVideoChannel(IfApp *app, const QString &path);
    // The same with the allocator given directly.
    QVideoChannel(IfFrameAllocator *allocator, const QString &path);

    bool attach(IfObjectProxyObserver *observer) override;
    bool detach() override;

    QString presetName(int number) override;
    QMap<int, QString> presets() override;
    QString name() override;
    int streamCount() override;
    IfVideoStream *stream(int index) override;
    int ptzType() override;
    int keptValue() override;
    int motionMask() override;
    QNotify *motionNotify() override { return &m_motionNotify; }
    int servedValue() override;
    bool hasSignal() override;
    QNotify *signalNotify() override { return &m_signalNotify; }
    QPointF fisheyeCenter(int index) override;
    double fisheyeMarginX(int index) override;
    double fisheyeMarginY(int index) override;
    QNotify *fisheyeNotify() override { return &m_fisheyeNotify; }
    int motionWindowCount() override;

    QNotify *streamSizeNotify() override { return &m_streamSizeNotify; }
    QNotify *streamUseNotify() override { return &m_streamUseNotify; }
    void setName(const QString &name) override;
    bool setStreamCount(int count) override;
    bool hasFirstConsumers(int index) override;
    bool hasSecondConsumers(int index) override;
    bool hasConsumers(int index) override;
    QSize streamSize(int index) override;
    void setStatusFrame(int index, IfFrame *frame) override;
    void pushFrame(int index, IfFrame *frame) override;
    void setPtzType(int type) override;
    void setKeptValue(int value) override;
    void setMotionMask(int mask) override;
    void setServedValue(int value) override;
    void setSignal(bool on) override;
    void setStreamActive(int index, bool active) override;
    void setPresetName(int number, const QString &name) override;
    void removePresetName(int number) override;
    void setFisheyeCenter(int index, const QPointF &center) override;
    void setFisheyeMargins(int index, double x, double y) override;
    void setMotionWindowCount(int count) override;

private:
    ~QVideoChannel() override = default;
    static bool validIndex(int index) { return index >= 0 && index < kStreams; }
    // A status text frame for the four streams (null when none can be made).
    void showStatus(const QString &text);

    IfFrameAllocator *m_allocator;
    QString m_name;
    int m_streamCount = kUnservedStreamCount;
    int m_motionMask = 0;
    int m_motionWindowCount = 0;
    int m_servedValue = 0;
    int m_ptzType = 0;
    int m_keptValue = 0;
    bool m_signal = false;
    QNotify m_streamSizeNotify;
    QNotify m_streamUseNotify;
    QNotify m_motionNotify;
    QNotify m_signalNotify;
    QNotify m_fisheyeNotify;
    double m_marginX[kStreams] = {};
    double m_marginY[kStreams] = {};
    QPointF m_center[kStreams] = {{0.5, 0.5}, {0.5, 0.5}, {0.5, 0.5}, {0.5, 0.5}};
    QVideoStream m_streams[kStreams];
    QMap<int, QString> m_presets;
};
