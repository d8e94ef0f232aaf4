#pragma once

// The recorder event record: one event reported by a recorder or by the
// server, and also the record of the core log's notification stream. A plain
// value type; the recorder events message group describes its fields (in this
// order) for the binary and XML forms (messages/dvr_events_messages/
// dvreventsrecords.h, which every file that encodes the record includes).
// Times are milliseconds since 1970-01-01 00:00 UTC; the local times are the
// same instants as local wall-clock time read as if UTC.

#include <QString>

struct QDvrEvent
{
    qint64 id = 0; // the server's row id once stored
    qint64 time1 = 0; // begin; 0 in a notification that ends an event
    qint64 time2 = 0; // end; 0 while the event goes on
    qint64 localTime1 = 0;
    qint64 localTime2 = 0;
    QString dvrId; // the reporting recorder
    QString sourceType; // "video", "audio", "input", "output", other or empty
    qint32 source = -1; // channel number from 0; -1 for none
    QString sourceName;
    QString user;
    qint32 type = 0; // event type code
    qint32 severity = 0; // 0 report, 1 normal, 2 warning, 3 critical
    QString message;
    qint64 value = 0;
    qint64 flags = 0; // carried unchanged
    QString data; // carried unchanged
};
