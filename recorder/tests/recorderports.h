#pragma once

// Waits for a started TolmarcRecorder to name its ports ("Listening on ports
// VIDEO CONTROL"), adding what it prints to log; false at the deadline.

#include <QDeadlineTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QString>

inline bool waitForRecorderPorts(
    QProcess *program, QString *log, int *videoPort, int *controlPort, int timeoutMs = 30000)
{
    const QRegularExpression listening(QStringLiteral("Listening on ports (\\d+) (\\d+)"));
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        program->waitForReadyRead(200);
        *log += QString::fromLocal8Bit(program->readAll());
        const auto m = listening.match(*log);
        if (m.hasMatch()) {
            *videoPort = m.captured(1).toInt();
            *controlPort = m.captured(2).toInt();
            return true;
        }
    }
    return false;
}
