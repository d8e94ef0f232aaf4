#pragma once

// The console's local archive engine: it records camera channels of the
// console into an archive on the operator's machine and plays them back as
// the core's reader 1, "Local archives".
//
// Objects: the storage object "object.archive.local.storage" and the status
// object "object.archive.local.status", each bare and joined with "kiv" by
// "..", and the channel list at "object.archive.storage..kiv" (the commands
// of messages/localarchive_messages). The storage object publishes
// LocalArchiveChangedMsg when the configuration or the channels change. The
// scheduler gets the record action "ArchiveRecord" (form
// "ArchiveSchedulerConfig").
//
// An archive is an index directory holding "localarchive.ini" (its data
// paths with their sizes in megabytes and its channels' configuration); each
// data path is a segment store (segmentstore.h) with one folder per channel.
// The archive open last is opened again at start ("core/LocalArchive.ini" of
// the settings root, key "LocalArchive/indexPath", whatever profile is
// current), and every data path's index is rebuilt
// from its files. Opening, closing, adding, deleting and resizing are storage
// operations: they run on the engine's thread, the status says busy until
// they end, and cancel stops a running rebuild.
//
// Recording: every set-up channel takes the coded frames of its stream from
// the console's channel proxy (no decoding) as a consumer of the second kind.
// Mode 0 records always, mode 1 while the recorder delivers pictures, mode 2
// while a record action runs and postTime seconds after it stopped, with
// preBuffer seconds of frames (key pictures only when asked) kept in memory
// before. Frames go through a queue to one writer thread; a new segment goes
// to the usable data path with the most room; each path deletes its oldest
// segments beyond its size. A path that cannot be written (it vanished, its
// disk is full) stops recording there with one log line, the status says so,
// and the channels go on in the other paths; the path is tried again after
// retryMs.
//
// Thread: commands arrive on the sender's thread; the storage operations,
// the tick (1 s) and the archive sources live on the engine's thread; frames
// come on the pushing thread and are written on the writer thread. One mutex
// guards the configuration; the status fields are read under it.

#include "messages/localarchive_messages/localarchivemessages.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>

struct IfApp;

class QLocalArchiveEngine
{
public:
    struct Options
    {
        // How long a data path that failed rests before it is tried again.
        int retryMs = 30000;
        // The length of a segment.
        int segmentSeconds = 60;
        // Frames waiting for the writer beyond this many bytes are dropped.
        qint64 queueBytes = 64 << 20;
    };

    QLocalArchiveEngine(IfApp *app, const Options &options);
    ~QLocalArchiveEngine();
    QLocalArchiveEngine(const QLocalArchiveEngine &) = delete;
    QLocalArchiveEngine &operator=(const QLocalArchiveEngine &) = delete;

    // Serves the objects and opens the archive open last.
    void start();
    // Stops recording, closes the archive and withdraws the objects.
    void stop();

    // The record action: a task of camera started (true) or stopped.
    void recordAction(const QString &camera, bool running, qint64 postSeconds);

    // Returns once the engine's thread and its writer ran what was queued
    // before the call: the frames taken are then on disk and in the index.
    void waitIdle();
    // Frames written and dropped since start; the line logged at stop gives
    // both.
    qint64 framesWritten() const;
    qint64 framesDropped() const;

    class Private;

private:
    std::unique_ptr<Private> d;
};
