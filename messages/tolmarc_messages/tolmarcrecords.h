#pragma once

// Records of the server console group "tolmarc_messages": the latest lines of
// the server's log and its log files. Plain values without locks.

#include "framework/iorecord.h"

struct QTmeGetLogsReq
{
};
Q_IO_EMPTY_RECORD(QTmeGetLogsReq, "tolmarc_messages")

struct QTmeGetLogsRes
{
    // One entry per log file read, "log1.txt" first: the whole file in Qt's
    // qCompress form (4-byte big-endian uncompressed size, then a zlib stream).
    QList<QByteArray> logs;
};
Q_IO_RECORD(QTmeGetLogsRes, "tolmarc_messages", Q_IO_FIELD(logs))

struct QTmeLastEntriesReq
{
    qint32 startLine = 0; // number of the first log line wanted, from 0
};
Q_IO_RECORD(QTmeLastEntriesReq, "tolmarc_messages", Q_IO_FIELD(startLine))

struct QTmeLastEntriesRes
{
    QStringList entries; // complete formatted lines, line endings included, oldest first
    qint32 currentLine = 0; // number of the line the log produces next
};
Q_IO_RECORD(QTmeLastEntriesRes, "tolmarc_messages", Q_IO_FIELD(entries), Q_IO_FIELD(currentLine))
