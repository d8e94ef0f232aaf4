#pragma once

// A recorder's archive in the console's archive tests: a recorded clip made by
// Debian's ffmpeg program, read with libavformat into its packets, played
// through the core's archive readers by clip sources (one per channel), the
// recording maps of the channels filled for a reader's pair, and a first-kind
// consumer that marks the channels' streams displayed.

#include "core/ifunknown.h"
#include "media/ifarchive.h"

#include <QByteArray>
#include <QRecursiveMutex>
#include <QSize>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>
#include <vector>

class QCoreCallback;
struct IfApp;
struct IfArchiveMapEx;
struct IfArchiveReader;
struct IfVideoChannelService;

namespace tolmarc::test {

class ServedObject;

// The clip: testsrc2 at 25 frames a second with a key frame each second.
bool makeArchiveClip(const QString &path, const QSize &size, int seconds);

struct ArchiveClip
{
    struct Packet
    {
        QByteArray data;
        qint64 time = 0; // milliseconds from the clip's start (its pts)
        bool key = false;
    };
    std::vector<Packet> packets; // in pts order
    QSize size;
};
// Its packets; none when it cannot be read.
ArchiveClip readArchiveClip(const QString &path);

// The clip as the archive source of one channel ("video..arch..N..id..n"):
// time = start + pts. A seek goes to the last frame at or before the time
// (the first one before the clip), each step pushes the frame's packet to the
// channel's stream 0 and moves one frame in the play direction. The source
// begins loading: until finishLoading it reports 0 (waiting for data);
// reportError makes it report -1.
class ClipSource final : public IfMediaStream
{
public:
    ClipSource(IfApp *app, const QString &channelPath, const ArchiveClip *clip, qint64 start);
    ~ClipSource() override;
    ClipSource(const ClipSource &) = delete;
    ClipSource &operator=(const ClipSource &) = delete;

    // Any thread: tells the observer of the new next frame time.
    void finishLoading();
    void startLoading();
    void reportError();

    QString channelPath() const;
    int steps() const { return m_steps.load(); }
    int pushed() const { return m_pushed.load(); }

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
    enum class Phase { Loading, Ready, Failed };
    void tell();
    qint64 nextLocked() const;

    IfApp *m_app;
    const ArchiveClip *m_clip;
    const qint64 m_start;
    std::unique_ptr<ServedObject> m_served;
    QIfHolder<IfVideoChannelService> m_service;
    QRecursiveMutex m_lock;
    IfMediaStreamObserver *m_observer = nullptr;
    Phase m_phase = Phase::Loading;
    qint64 m_current = 0;
    int m_index = 0;
    int m_direction = 0;
    int m_speed = 16;
    std::atomic<int> m_steps {0};
    std::atomic<int> m_pushed {0};
};

// The recording maps "map..arch..N..id..n" of the channels, kept while this
// lives (a map lives only while someone holds it) and filled whenever the
// reader's pair changes: the clip's stretch [begin, end] in the colour, the
// rest of the pair unrecorded.
class RecordingMaps
{
public:
    RecordingMaps(IfApp *app, IfArchiveReader *reader, const QStringList &channelPaths,
        qint64 begin, qint64 end, int colour);
    ~RecordingMaps();
    RecordingMaps(const RecordingMaps &) = delete;
    RecordingMaps &operator=(const RecordingMaps &) = delete;

    static QString mapPath(const QString &channelPath);
    int fills() const { return m_fills.load(); }
    IfArchiveMapEx *map(int index) const;

    void onPairChanged();

private:
    IfArchiveReader *m_reader;
    qint64 m_begin;
    qint64 m_end;
    int m_colour;
    std::vector<QIfHolder<IfArchiveMapEx>> m_maps;
    std::atomic<int> m_fills {0};
    std::unique_ptr<QCoreCallback> m_callbacks;
};

// A first-kind consumer of stream 0 of every channel, removed again when
// this goes: the channels count as displayed.
class FirstConsumer
{
public:
    FirstConsumer(IfApp *app, const QStringList &channelPaths, const QSize &size = QSize(320, 240));
    ~FirstConsumer();
    FirstConsumer(const FirstConsumer &) = delete;
    FirstConsumer &operator=(const FirstConsumer &) = delete;

    bool isDisplayed() const;

private:
    struct Entry;
    std::vector<std::unique_ptr<Entry>> m_entries;
};

} // namespace tolmarc::test
