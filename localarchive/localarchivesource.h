#pragma once

// The local archive's objects as the console's object manager holds them,
// and one channel's recording as an archive source of the core's reader 1
// ("Local archives").
//
// QLocalServedObject: the serving side of one object path; every command
// that reaches it is handed to a function at once, on the sender's thread,
// under the proxy's lock (the function never calls back into the proxy).
//
// QLocalArchiveSource: the archive channel "video..arch..1..<dvrId>..<n>"
// (one stream) and the media stream that reader 1 merges, read from the
// segment files of the local archive (segmentstore.h). A seek positions a
// segment reader at the key picture at or before the time and reads one
// frame ahead; each step pushes that frame to the channel's stream and reads
// the next. Backward it shows the key pictures, one before the other. At the
// end of what is recorded so far, poll (the engine's tick) finds what was
// written since and tells the observer. The recorded spans fill the
// recording map "map..arch..1..<dvrId>..<n>" whenever the reader's pair
// changes and at every poll. While the channel's stream has consumers of
// the first kind (the tiles) the pushed frames are also decoded, as the
// video-server plug-in's recorded channels do (videoserver/picturedecoder.h).
//
// Thread: made and deleted on the engine's thread; the media stream's calls
// on any thread (the player's). One mutex guards the state; the observer is
// told after it is released.

#include "media/ifarchive.h"
#include "segments/segmentstore.h"

#include "core/ifobjectproxy.h"
#include "core/ifunknown.h"

#include <QMutex>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

class QCoreCallback;
class QPictureDecoder;
struct IfApp;
struct IfArchiveMapEx;
struct IfArchiveReader;
struct IfMsgBase;
struct IfObjectManager;
struct IfVideoChannelService;

class QLocalServedObject final : public IfObjectProxyObserver
{
public:
    using Handler = std::function<void(const QString &path, IfMsgBase *command)>;
    QLocalServedObject(IfObjectManager *objects, const QString &path, Handler handler);
    ~QLocalServedObject() override;
    QLocalServedObject(const QLocalServedObject &) = delete;
    QLocalServedObject &operator=(const QLocalServedObject &) = delete;

    bool serve();
    void withdraw();
    bool publish(IfMsgBase *message);
    QString path() const { return m_path; }
    IfObjectProxy *proxy() const { return m_proxy.get(); }

    void takeCommand(IfMsgBase *command) override;
    bool attach(IfObjectProxyService *service) override;
    bool attachPath(IfObjectManager *, const QString &) override { return false; }
    bool detach() override;

private:
    const QString m_path;
    Handler m_handler;
    QIfHolder<IfObjectProxy> m_proxy;
    QIfHolder<IfObjectProxyService> m_service;
    // Read by publish on the engine's thread while stop withdraws.
    std::atomic_bool m_served {false};
};

class QLocalArchiveSource final : public IfMediaStream
{
public:
    // index: the archive's segments across its data paths; key: the live
    // channel path the recording was made from.
    QLocalArchiveSource(IfApp *app, std::shared_ptr<const IfSegmentIndex> index, const QString &key,
        const QString &archivePath, const QString &name);
    ~QLocalArchiveSource() override;
    QLocalArchiveSource(const QLocalArchiveSource &) = delete;
    QLocalArchiveSource &operator=(const QLocalArchiveSource &) = delete;

    bool serve();
    void withdraw();
    // The recorded spans changed, or more was written.
    void setSpans(const std::vector<QSegmentSpan> &spans);
    void poll();
    QString key() const { return m_key; }

    // The archive channel of a live channel path; empty when it is none.
    static QString archivePathOf(const QString &livePath);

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
    void tell();
    void fillMap();
    // Reads the frame after the current one (forward) or the key picture
    // before it (backward) into m_next.
    void readAheadLocked();

    IfApp *m_app;
    std::shared_ptr<const IfSegmentIndex> m_index;
    const QString m_key;
    const QString m_name;
    std::unique_ptr<QLocalServedObject> m_object;
    QIfHolder<IfVideoChannelService> m_service;
    QIfHolder<IfArchiveMapEx> m_map;
    IfArchiveReader *m_reader = nullptr;
    bool m_attached = false;
    std::unique_ptr<QPictureDecoder> m_decoder;

    QMutex m_lock;
    IfMediaStreamObserver *m_observer = nullptr;
    std::unique_ptr<QSegmentReader> m_segments;
    bool m_hasNext = false;
    QSegmentFrame m_next;
    bool m_positioned = false;
    std::vector<QSegmentSpan> m_spans;
    qint64 m_current = 0;
    int m_direction = 0;
    int m_speed = 16;
    // Last: the subscription goes before what it calls.
    std::unique_ptr<QCoreCallback> m_callbacks;
};
