#pragma once

// The AVI exports of the recorder stand-in, one at a time per export object
// ("object.pelkAviExport.N..<dvrId>") and per file, and at most a bound of
// them at once; an export's size is at most the recorded pictures' own. An export reads the
// camera's recording from startTime to endTime and writes "<path>/<baseName>.avi" with libavformat:
// the recorded pictures remuxed as they are, or decoded, scaled and encoded again as MPEG-4 when a
// size (cx x cy) or text is asked for (the text: each picture's local time, top left). The folder
// must exist and lie below the export root once links are resolved; the base name may not be empty,
// ".", ".." or hold a "/". Progress is polled; the poll after the end is followed by
// PelkExportAviFinished to the export object ("Export finished: FILE" or
// "Export failed: REASON"). Cancel stops the export and removes its file.
//
// Thread: start, progress and cancel on the server's thread; every export
// runs on a thread of its own.

#include "messages/pelk_messages/pelkmessages.h"

#include <QHash>
#include <QString>

#include <atomic>
#include <memory>
#include <thread>

class QRecorderArchive;

class QRecorderExports
{
public:
    QRecorderExports(QRecorderArchive *archive, const QString &root, int cameras);
    ~QRecorderExports();

    // Empty when the export started, else why it was refused.
    QString start(const QString &object, const QPelkExportAviStartRequest &request);
    // The percent done of the export on the object (0 when none runs);
    // finished is set with the message once it ended, and the export is
    // forgotten then.
    int progress(const QString &object, bool *finished, QString *message);
    // True when an export ran on the object; it is stopped and its file removed.
    bool cancel(const QString &object);

    // At most this many exports run at once (at least 1); a start beyond
    // them is refused.
    static constexpr int kDefaultMaxRunning = 2;
    void setMaxRunning(int n) { m_maxRunning = qMax(1, n); }

private:
    struct Job
    {
        std::thread thread;
        std::atomic<int> percent {0};
        std::atomic<bool> cancel {false};
        std::atomic<bool> done {false};
        bool ok = false;
        QString file;
        QString error; // set by the thread before done
    };
    void run(Job *job, QPelkExportAviStartRequest request);

    QRecorderArchive *m_archive;
    QString m_root;
    int m_cameras;
    int m_maxRunning = kDefaultMaxRunning;
    QHash<QString, std::shared_ptr<Job>> m_jobs;
};
