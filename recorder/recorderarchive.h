#pragma once

// The recording of the recorder stand-in: stream 0 of every recording camera
// goes into a segment store (segments/), one plain folder per camera below
// the record folder:
//   <recordFolder>/camera<N>/<startMs>.seg            being written
//   <recordFolder>/camera<N>/<startMs>-<endMs>.seg    closed
// The index of all segments is rebuilt from the folder at start (a segment
// left open is read to its last whole record, cut there and closed).
// Retention deletes the oldest segments of all cameras first, beyond maxGiB
// in total or older than maxDays.
//
// A write that fails (a full disk) gives one log line, stops only that
// camera's recording and is tried again after retryMs (kRetryMs unless
// given). The segment keeps its whole records (one cut short is cut off);
// a try that writes nothing leaves no file. "recording again" is told once a
// record is written again.
//
// Thread: the writers' offer runs on the cameras' threads; everything else on
// any thread. The store's mutex guards the index.

#include "recorder/mediapacket.h"
#include "segments/segmentstore.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

class QRecorderArchive;

using QRecorderSpan = QSegmentSpan;

// Reads the recording of one camera forward from a position.
class QRecorderArchiveReader
{
public:
    QRecorderArchiveReader(QRecorderArchive *archive, int camera);

    // To the key picture at or before timeMs (or the first one after it);
    // false when the camera has no recording.
    bool seek(qint64 timeMs);
    // The next frame; null at the end of what is recorded so far.
    QRecorderPacketPtr next();
    // The time of the frame next() gives, 0 at the end.
    qint64 position();

private:
    QSegmentReader m_reader;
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

    // The store key of a camera's recording.
    static QString cameraKey(int camera);
    const QSegmentStore &store() const { return m_store; }

private:
    class Writer;
    friend class Writer;
    // "Camera <n> (<name>)", or "Camera <n>" without a name.
    QString cameraLabel(int camera) const;

    QString m_folder;
    int m_segmentMs;
    int m_retryMs;
    LogCallback m_log;
    QStringList m_names;
    RecordingCallback m_recording;
    QSegmentStore m_store;
    std::mutex m_writersMutex;
    std::map<int, std::unique_ptr<Writer>> m_writers;
};
