#pragma once

// Segment files of a recording and their index, for every recorder of this
// system that records coded frames into a folder (the console's local archive
// engine; the recorder stand-in's layout is the same).
//
// One store is one folder; below it one folder per channel key:
//   <folder>/<key>/<startMs>.seg            being written
//   <folder>/<key>/<startMs>-<endMs>.seg    closed
// A key's folder is "c_" and the key percent-encoded; a store of plain key
// folders (the recorder stand-in's "camera<N>") names a key of letters,
// digits, "_", "-" and "." that does not begin with "c_" or "." by itself.
// A segment holds records of an int32 little-endian length and a media frame
// body of the video link (videolinkmessages.h), beginning with a key picture.
// The index is rebuilt from the folder (rebuild): a segment left open by a
// crash is read to its last whole record, cut there and closed, so nothing
// before that record is lost. Retention deletes the oldest closed segments of
// all keys first beyond the store's size.
//
// A writer that cannot write (the folder vanished, the disk is full) keeps
// the whole records written (one cut short is cut off), leaves no empty file
// and reports the failure; its owner decides where to go on.
//
// Thread: a store's index is guarded by one mutex; a writer is used from one
// thread at a time; a reader from one thread.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

// One coded picture or block of sound as a segment record holds it.
struct QSegmentFrame
{
    qint32 codec = 0; // as QVideoLinkMediaFrame::codec
    bool key = false;
    qint64 timeMs = 0;
    qint32 width = 0;
    qint32 height = 0;
    qint32 sampleRate = 0;
    qint32 sampleCount = 0;
    QByteArray data;

    bool isAudio() const { return codec == -60; }
};

struct QSegmentSpan
{
    qint64 startMs = 0;
    qint64 endMs = 0;
};

// One segment file as the index knows it.
struct QSegmentInfo
{
    qint64 startMs = 0;
    qint64 endMs = 0;
    qint64 bytes = 0;
    QString path;
    bool open = false;
};

// What a reader needs of an index: the segments of a key in time order,
// possibly spread over several stores.
struct IfSegmentIndex
{
    // The segment starting at or before timeMs (else the first one); false
    // when the key has none.
    virtual bool findSegment(const QString &key, qint64 timeMs, QSegmentInfo *segment) const = 0;
    // The first segment starting after startMs.
    virtual bool nextSegment(const QString &key, qint64 startMs, QSegmentInfo *segment) const = 0;

protected:
    virtual ~IfSegmentIndex() = default;
};

// The record of a frame (length and media frame body); empty for a frame the
// video link would refuse.
QByteArray segmentRecord(const QSegmentFrame &frame);
// Reads one record at the file's position: false at the end or at a broken
// record (the position is then unspecified).
bool readSegmentRecord(FILE *file, QSegmentFrame *frame);
// A key made of any text (a channel path) that is one safe folder name, and
// back; an empty text for a name that is not such a key.
QString segmentKeyFolder(const QString &key);
QString segmentFolderKey(const QString &folder);

class QSegmentStore final : public IfSegmentIndex
{
public:
    enum class KeyFolders {
        Encoded, // every key's folder is encoded
        Plain // a plain key is its own folder name
    };

    // maxBytes 0 or less: no limit.
    QSegmentStore(
        const QString &folder, qint64 maxBytes, KeyFolders keyFolders = KeyFolders::Encoded);
    ~QSegmentStore() override;
    QSegmentStore(const QSegmentStore &) = delete;
    QSegmentStore &operator=(const QSegmentStore &) = delete;

    QString folder() const { return m_folder; }
    void setMaxBytes(qint64 maxBytes);
    qint64 maxBytes() const;
    // Segments that ended more than maxAgeMs before now go; 0: no limit.
    void setMaxAgeMs(qint64 maxAgeMs);

    // Scans every key folder (only those of onlyKeys where that is not
    // empty), repairs segments left open and applies retention; false when
    // cancelled (the index is then left as it was).
    bool rebuild(const std::atomic_bool *cancel = nullptr, const QStringList &onlyKeys = {});

    // Writes one key's frames into segments of about segmentMs each, cut at
    // key pictures.
    class Writer
    {
    public:
        ~Writer();
        Writer(const Writer &) = delete;
        Writer &operator=(const Writer &) = delete;
        // False when the frame could not be written (error() says why); a
        // frame before the first key picture is skipped (true).
        bool write(const QSegmentFrame &frame);
        // Closes the open segment.
        void close();
        QString error() const { return m_error; }
        bool isOpen() const { return m_file != nullptr; }

    private:
        friend class QSegmentStore;
        Writer(QSegmentStore *store, const QString &key, qint64 segmentMs);
        bool open(qint64 startMs);
        void finish();
        void fail(const QString &reason);

        QSegmentStore *m_store;
        QString m_key;
        qint64 m_segmentMs;
        FILE *m_file = nullptr;
        QString m_path;
        qint64 m_startMs = 0;
        qint64 m_endMs = 0;
        qint64 m_bytes = 0;
        QString m_error;
    };
    std::unique_ptr<Writer> writer(const QString &key, qint64 segmentMs);

    QStringList keys() const;
    std::vector<QSegmentSpan> spans(const QString &key, qint64 fromMs, qint64 toMs) const;
    qint64 totalBytes() const;
    // The start of the oldest segment; 0 when there is none.
    qint64 firstTime() const;
    // Deletes the oldest closed segments beyond maxBytes and those past the
    // age limit at nowMs (now when not given).
    void enforceRetention();
    void enforceRetention(qint64 nowMs);
    // Forgets a key and deletes its segments.
    void removeKey(const QString &key);

    bool findSegment(const QString &key, qint64 timeMs, QSegmentInfo *segment) const override;
    bool nextSegment(const QString &key, qint64 startMs, QSegmentInfo *segment) const override;

private:
    QString keyFolder(const QString &key) const;
    QString folderName(const QString &key) const;
    QString folderKey(const QString &name) const;
    void put(const QString &key, const QSegmentInfo &segment);
    void drop(const QString &key, qint64 startMs);

    const QString m_folder;
    const KeyFolders m_keyFolders;
    mutable std::mutex m_mutex;
    qint64 m_maxBytes;
    qint64 m_maxAgeMs = 0;
    std::map<QString, std::map<qint64, QSegmentInfo>> m_index;
};

// Reads one key's recording forward from a key picture, across segments.
class QSegmentReader
{
public:
    QSegmentReader(const IfSegmentIndex *index, const QString &key);
    ~QSegmentReader();
    QSegmentReader(const QSegmentReader &) = delete;
    QSegmentReader &operator=(const QSegmentReader &) = delete;

    // To the key picture at or before timeMs (or the first one after it);
    // false when nothing is recorded.
    bool seek(qint64 timeMs);
    // The next frame; false at the end of what is recorded so far (a later
    // call may find more).
    bool next(QSegmentFrame *frame);

private:
    bool openSegment(const QSegmentInfo &segment, long offset);

    const IfSegmentIndex *m_index;
    QString m_key;
    qint64 m_segmentStart = -1;
    FILE *m_file = nullptr;
};
