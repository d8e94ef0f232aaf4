#pragma once

// The stored video-analytics events of the recorder stand-in, kept beside
// the recording (<recordFolder>/vca/events.log) and in memory for the
// searches. The file holds one line per start ("S") and per end ("E") of an
// event, tab-separated; it is read at start (lines that do not read are
// skipped) and rewritten without the events that expired with the recording.
//
// A write that fails (a full disk) gives one log line and stores nothing
// more until a write is tried again after kRetryMs and works; the events go
// on being searched and sent from memory, and the cameras are not touched.
//
// Thread: every operation under one mutex, from any thread.

#include "messages/vca_messages/vcarecords.h"

#include <QString>

#include <cstdio>
#include <functional>
#include <mutex>
#include <vector>

class QVcaEventStore
{
public:
    using LogCallback = std::function<void(const QString &)>;
    static constexpr int kRetryMs = 30000;
    // The most events kept: the oldest go first beyond it.
    static constexpr size_t kMaxEvents = 2000000;

    QVcaEventStore(const QString &folder, LogCallback log);
    ~QVcaEventStore();
    QVcaEventStore(const QVcaEventStore &) = delete;
    QVcaEventStore &operator=(const QVcaEventStore &) = delete;

    // Reads the file; the next id follows the largest one read.
    void load();
    qint64 nextId();
    // An event that started (time2 0) or the end of one stored before.
    void add(const QVcaEvent &event, qint64 nowMs);
    void end(qint64 id, qint64 time2, qint64 localTime2, qint64 nowMs);
    // The events whose time1 lies in the period and that match the lists
    // (an empty list matches all); beyond limit (> 0) the newest limit of
    // them, with overflow.
    QVcaQueryRes query(const QVcaQueryReq &request) const;
    // Drops the events of the camera that started before its cut-off (the
    // start of its oldest recording) and rewrites the file when any went.
    void expire(const std::vector<qint64> &cutoffPerCamera, qint64 nowMs);
    size_t size() const;
    // Counts of the events per camera, rule and slot of slotMs from fromMs
    // to toMs: the report of the analytics.
    struct Count
    {
        int camera = 0;
        QString rule;
        qint64 slotStartMs = 0;
        qint64 count = 0;
    };
    std::vector<Count> counts(qint64 fromMs, qint64 toMs, qint64 slotMs) const;

private:
    bool writeLine(const QByteArray &line, qint64 nowMs);
    void rewrite(qint64 nowMs);

    QString m_folder;
    QString m_file;
    LogCallback m_log;
    mutable std::mutex m_mutex;
    std::vector<QVcaEvent> m_events; // by time1, then id
    qint64 m_nextId = 1;
    FILE *m_out = nullptr;
    bool m_failed = false;
    qint64 m_retryAtMs = 0;
};
