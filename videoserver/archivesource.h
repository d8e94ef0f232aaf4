#pragma once

// One camera's recording as an archive source of the core's reader 0: the
// archive channel "video..arch..0..<dvrId>..<n>" (one stream) and the media
// stream that the reader merges. It reads the recording over the recorder's
// video link: a seek opens (or moves) the link's archive reader of the camera
// and drops what was buffered; the source then waits for data (next frame
// time 0) until the recorder's frames arrive. Each step pushes the next
// buffered frame to the channel's stream; below half a read's worth the next
// read is asked for, so that nothing piles up. Backward it shows the key
// pictures: each step asks for the key picture before the one it showed (a
// seek to just before it and a read of one frame), up to the first one
// recorded; turning the direction goes on from the last frame shown. The
// camera's recorded spans (from the link's archive list, open and seek
// answers) give its begin and end and fill its recording map
// "map..arch..0..<dvrId>..<n>". Whenever the reader's pair changes the map is
// filled from the spans known and the link is asked for the spans from the
// pair's first time on, which the answer replaces; while the pair reaches
// now the connection asks again at a steady interval, so that a recording
// still growing shows up to now.
//
// Thread: made and deleted on the owner's thread; the media stream's calls
// on any thread (the player's); onFrame, onReply and setSpans on the
// network thread. One mutex guards the state; the observer is told after it
// is released.

#include "core/ifunknown.h"
#include "media/ifarchive.h"
#include "videoserver/servedobjects.h"

#include <QList>
#include <QMutex>
#include <QString>

#include <deque>
#include <functional>
#include <memory>

class QCoreCallback;
struct IfApp;
struct IfArchiveMapEx;
struct IfArchiveReader;
struct IfFrame;
struct IfVideoChannelService;
struct QVideoLinkMediaFrame;
struct QVideoLinkReply;

class QPictureDecoder;

class QArchiveSource final : public IfMediaStream
{
public:
    // What the source asks of the link (queued for the network thread).
    struct Link
    {
        std::function<qint32()> nextRequest;
        std::function<void(qint32 requestId, qint32 streamId, int camera, qint64 time, bool open)>
            seek;
        std::function<void(qint32 requestId, qint32 streamId, int maxFrames)> read;
        std::function<void(qint32 streamId)> close;
        // The recorded spans from fromMs up to now, answered by setSpans.
        std::function<void(qint32 streamId, qint64 fromMs)> list;
    };
    static constexpr int kReadFrames = 50;
    // The most frames buffered; a recorder that sends more is not believed.
    static constexpr int kMaxBuffered = 400;

    QArchiveSource(IfApp *app, const QString &path, const QString &deviceId, int camera,
        qint32 streamId, const QString &name, QForwardedObject::Forward forward, Link link);
    ~QArchiveSource() override;
    QArchiveSource(const QArchiveSource &) = delete;
    QArchiveSource &operator=(const QArchiveSource &) = delete;

    // The camera's fisheye mode (the kept value of the channel), set when
    // it is served: the recorded picture dewarps as the live one.
    void setFisheyeMode(int mode) { m_fisheyeMode = mode; }
    // Serves the channel, attaches to the reader and fills the map.
    bool serve();
    void withdraw();
    qint32 streamId() const { return m_streamId; }
    int camera() const { return m_camera; }

    // Network thread.
    void onFrame(const QVideoLinkMediaFrame &frame);
    void onReply(const QVideoLinkReply &reply);
    // The spans recorded from fromMs on (0: all of them): they replace the
    // known spans that end at fromMs or later.
    void setSpans(const QList<qint64> &starts, const QList<qint64> &ends, qint64 fromMs = 0);
    // The link went down: the reader there is gone.
    void onLinkDown();

    // IfMediaStream
    bool setObserver(IfMediaStreamObserver *observer) override;
    bool removeObserver(IfMediaStreamObserver *observer) override;
    bool hasObserver() override;
    qint64 beginTime() override;
    qint64 endTime() override;
    qint64 currentTime() override;
    void setPlayMode(int direction, int speed) override;
    int direction() override;
    int speed() override;
    bool seek(qint64 time) override;
    qint64 nextFrameTime() override;
    bool step() override;

private:
    qint64 nextLocked() const;
    void tell();
    void fillMap();
    // The reader's pair changed: the map at once, fresh spans asked for.
    void onPairChanged();
    void readMoreLocked();
    // Positions the link's reader at the key picture at or before time; with
    // backFrom, a position at or after it is the beginning (backward).
    bool positionLocked(qint64 time, qint64 backFrom);

    IfApp *m_app;
    const int m_camera;
    const qint32 m_streamId;
    const QString m_name;
    Link m_link;
    std::unique_ptr<QForwardedObject> m_object;
    QIfHolder<IfVideoChannelService> m_service;
    QIfHolder<IfArchiveMapEx> m_map;
    IfArchiveReader *m_reader = nullptr;
    bool m_attached = false;
    int m_fisheyeMode = 0;
    // Decodes the frames played for the channel's picture consumers (the
    // tiles); made on the first frame they watch, reset at each seek.
    std::unique_ptr<QPictureDecoder> m_decoder;

    QMutex m_lock;
    IfMediaStreamObserver *m_observer = nullptr;
    std::deque<QIfHolder<IfFrame>> m_frames;
    QList<qint64> m_starts;
    QList<qint64> m_ends;
    qint64 m_current = 0;
    int m_direction = 0;
    int m_speed = 16;
    // The link's reader: none, asked for (an open under way), or there.
    enum class Reader { None, Opening, Open };
    Reader m_open = Reader::None;
    qint32 m_seekRequest = 0; // the seek waited for; 0 when positioned
    qint32 m_readRequest = 0; // the read under way; 0 when none
    qint64 m_backFrom = 0; // backward: the key picture shown before the seek under way
    bool m_end = false;
    bool m_failed = false;
    // Last: the subscription goes before what it calls.
    std::unique_ptr<QCoreCallback> m_callbacks;
};
