#pragma once

// The resident memory of this process, as the kernel counts it (VmRSS of
// /proc/self/status), in KiB; -1 when it cannot be read.

#include <QByteArray>
#include <QFile>
#include <QList>

inline qint64 residentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}
