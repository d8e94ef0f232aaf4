/*
 * Maps a command's result code to a display text through a single switch that keeps no state.
 */
#include "core/cmdutils.h"

#include "core/ifmsg.h"

#include <QObject>

QString QCmdUtils::resultText(qint32 code)
{
    // The literal and the second argument, a disambiguation, are both part of the translation key,
    // so changing either one loses the existing translation.
    switch (code) {
    case QCmdResult::Succeeded:
        return QObject::tr("The operation completed successfully.", "QCmdUtils");
    case QCmdResult::Failed:
        return QObject::tr("Unknown error!", "QCmdUtils");
    case QCmdResult::Cancelled:
        return QObject::tr("Command execution was cancelled!", "QCmdUtils");
    case QCmdResult::PermissionDenied:
        return QObject::tr("Permission denied!", "QCmdUtils");
    case QCmdResult::InvalidArgument:
        return QObject::tr("Invalid argument provided!", "QCmdUtils");
    case QCmdResult::TimedOut:
        return QObject::tr("Command execution timeout!", "QCmdUtils");
    case QCmdResult::Unrecognized:
        return QObject::tr("Unrecognized command!", "QCmdUtils");
    case QCmdResult::SocketError:
        return QObject::tr("Socket I/O error!", "QCmdUtils");
    case QCmdResult::NotSupported:
        return QObject::tr("Command not supported!", "QCmdUtils");
    case QCmdResult::NoDestination:
        return QObject::tr("Destination object does not exist!", "QCmdUtils");
    // Reached by 0, the status of a command still pending, among others. The space before the mark
    // makes this a different key from the Failed text, so each needs its own translation.
    default:
        return QObject::tr("Unknown error !", "QCmdUtils");
    }
}
