/*
 * The describing function turns a command into text by its type name, and the camera hands that
 * function to its ServedChannel base, which calls it for each command and keeps the lines until
 * take(). A test therefore compares plain strings instead of unpacking message structures.
 */
#pragma once

// A PTZ camera of the console's object manager for the PTZ tests: its
// serving side sets the PTZ type and preset names, and every message or
// command run on it is recorded as one line ("PtzMoveMsg 100 -50"), on the
// thread that ran it.

#include "core/ifmsg.h"
#include "framework/generalmessages.h"
#include "framework/msg.h"
#include "media/ifchannels.h"
#include "tests/support/client/live/servedchannel.h"

#include <QStringList>

namespace tolmarc::test {

inline QString describePtzMessage(IfMsgBase *command)
{
    // The field data is read through IfMsg, so a command of another kind gives null here and is
    // described by its type name alone.
    auto *message = dynamic_cast<IfMsg *>(command);
    const QString type = command->typeName();
    if (!message)
        return type;
    // Joins the type name and the fields with single spaces, in the order given, which is the
    // order tests must expect.
    const auto line = [&type](std::initializer_list<qint64> fields) {
        QStringList parts {type};
        for (qint64 field : fields)
            parts << QString::number(field);
        return parts.join(' ');
    };
    // The type name decides which structure qMsgData reads, so in each branch the name and the
    // template argument must belong together.
    if (type == "PtzMoveMsg") {
        auto *d = qMsgData<QPtzMoveMsg>(message);
        return line({d->panSpeed, d->tiltSpeed});
    }
    if (type == "PtzZoomMsg")
        return line({qMsgData<QPtzZoomMsg>(message)->zoomSpeed});
    if (type == "PtzIrisMsg")
        return line({qMsgData<QPtzIrisMsg>(message)->speed});
    if (type == "PtzFocusMsg")
        return line({qMsgData<QPtzFocusMsg>(message)->speed});
    if (type == "PtzAbsoluteMoveMsg") {
        auto *d = qMsgData<QPtzAbsoluteMoveMsg>(message);
        return line({d->panPos, d->tiltPos});
    }
    if (type == "PtzCenterOnPosMsg") {
        auto *d = qMsgData<QPtzCenterOnPosMsg>(message);
        return line({d->panPos, d->tiltPos});
    }
    if (type == "PtzAbsoluteZoomMsg")
        return line({qMsgData<QPtzAbsoluteZoomMsg>(message)->zoomPos});
    if (type == "PtzPresetRecallMsg")
        return line({qMsgData<QPtzPresetRecallMsg>(message)->position});
    if (type == "PtzPresetSaveMsg")
        return line({qMsgData<QPtzPresetSaveMsg>(message)->position});
    if (type == "PtzStartPresetTourMsg")
        return line({qMsgData<QPtzStartPresetTourMsg>(message)->tour});
    if (type == "PtzStopPresetTourMsg") {
        auto *d = qMsgData<QPtzStopPresetTourMsg>(message);
        // The flag is written as a number: tour 3 with pause set ends in "3 1", without it in "3
        // 0".
        return line({d->tour, d->pause ? 1 : 0});
    }
    // A message with no branch above still leaves a line, its bare type name, so unexpected
    // messages show up in the record.
    return type;
}

class PtzCamera : public ServedChannel<IfVideoChannelService>
{
public:
    // The base is told not to attach yet, so that the name, the single stream and the PTZ type are
    // already set when attach() runs as the last step. Settings added to this constructor belong
    // before that call.
    PtzCamera(IfApp *app, const QString &path, int ptzType)
        : ServedChannel(app, path, false, &describePtzMessage)
    {
        service()->setName(path);
        service()->setStreamCount(1);
        service()->setPtzType(ptzType);
        attach();
    }
};

} // namespace tolmarc::test
