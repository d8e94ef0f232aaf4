#pragma once

// The recording of the recorder stand-in: stream 0 of every recording camera
// goes into segment files, one folder per camera below the record folder:
//   <recordFolder>/camera<N>/<startMs>.seg            being written
//   <recordFolder>/camera<N>/<startMs>-<endMs>.seg    closed
// A segment holds records of an int32 little-endian length and a media
// frame body of the video link (videolinkmessages.h), beginning with a key
// picture. The index of all segments is rebuilt from the folder at start (a
// segment left open is read to its last whole record, cut there and closed).
// Retention deletes the oldest segments of all cameras first, beyond
// maxGiB in total or older than maxDays.
//
// A write that fails (a full disk) gives one log line, stops only that
// camera's recording and is tried again after retryMs (kRetryMs unless
// given). The segment keeps its whole records (one cut short is cut off);
// a try that writes nothing leaves no file. "recording again" is told once a
// record is written again.
//
// Thread: the writers' offer runs on the cameras' threads; everything else on
// any thread. One mutex guards the index.

#include "recorder/mediapacket.h"

#include <QString>
#include <QStringList>

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

class QRecorderArchive;

struct QRecorderSpan
{
    qint64 startMs = 0;
    qint64 endMs = 0;
};

// Reads the recording of one camera forward from a position.
class QRecorderArchiveReader
{
public:
    QRecorderArchiveReader(QRecorderArchive *archive, int camera);
    ~QRecorderArchiveReader();

    // To the key picture at or before timeMs (or the first one after it);
    // false when the camera has no recording.
    bool seek(qint64 timeMs);
    // The next frame; null at the end of what is recorded so far.
    QRecorderPacketPtr next();
    // The time of the frame next() gives, 0 at the end.
    qint64 position();

private:
    bool openSegment(qint64 startMs, long offset);
    QRecorderPacketPtr readAt(long *offset);

    QRecorderArchive *m_archive;
    int m_camera;
    qint64 m_segmentStart = -1;
    FILE *m_file = nullptr;
    QRecorderPacketPtr m_peeked;
};

class QRecorderArchive
{
public:
    using LogCallback = std::function<void(const QString &)>;
    // camera, true when its recording stopped, false when it runs again.
    using RecordingCallback = std::function<void(int camera, bool stopped)>;
    static constexpr int kRetryMs = 30000;

    QRecorderArchive(const QString &folder, double maxGiB, int maxDays, int segmentSeconds,
        LogCallback log, RecordingCallback recording, int retryMs = kRetryMs);
    ~QRecorderArchive();

    // The cameras' names, which its log lines give beside their numbers;
    // set before recording starts.
    void setCameraNames(const QStringList &names) { m_names = names; }
    // Scans the folder for cameras 0 .. cameras-1 and applies retention.
    void rebuildIndex(int cameras);
    // The sink that records one camera's stream 0.
    IfRecorderPacketSink *writer(int camera);
    // Closes every open segment.
    void closeAll();

    std::vector<QRecorderSpan> spans(int camera, qint64 fromMs, qint64 toMs) const;
    // The key picture at or before timeMs; null when there is none within
    // the segment that holds timeMs.
    QRecorderPacketPtr keyAt(int camera, qint64 timeMs);
    void enforceRetention(qint64 nowMs);
    qint64 totalBytes() const;

    // One segment file; the reader's view of the index.
    struct Segment
    {
        qint64 endMs = 0;
        qint64 bytes = 0;
        QString path;
        bool open = false;
    };
    // The segment starting at or before timeMs (else the first one);
    // false when there is none.
    bool findSegment(int camera, qint64 timeMs, qint64 *startMs, Segment *segment) const;
    // The first segment starting after startMs.
    bool nextSegment(int camera, qint64 startMs, qint64 *nextStart, Segment *segment) const;

private:
    class Writer;
    friend class Writer;
    QString cameraFolder(int camera) const;
    void addSegment(int camera, qint64 start, const Segment &segment);
    void updateSegment(
        int camera, qint64 start, qint64 endMs, qint64 bytes, bool open, const QString &path);

    QString m_folder;
    qint64 m_maxBytes;
    int m_maxDays;
    int m_segmentMs;
    int m_retryMs;
    // "Camera <n> (<name>)", or "Camera <n>" without a name.
    QString cameraLabel(int camera) const;

    LogCallback m_log;
    QStringList m_names;
    RecordingCallback m_recording;
    mutable std::mutex m_mutex;
    std::map<int, std::map<qint64, Segment>> m_index;
    std::map<int, std::unique_ptr<Writer>> m_writers;
};

// Reads one segment record at the file's position: the packet, or null at
// the end or at a broken record (the file position is then unspecified).
QRecorderPacketPtr readSegmentRecord(FILE *file);
