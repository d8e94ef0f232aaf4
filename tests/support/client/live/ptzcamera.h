#pragma once

// A PTZ camera of the console's object manager for the PTZ tests: its
// serving side sets the PTZ type and preset names, and every message or
// command run on it is recorded as one line ("PtzMoveMsg 100 -50"), on the
// thread that ran it.

#include "core/ifmsg.h"
#include "framework/generalmessages.h"
#include "framework/msg.h"
#include "media/ifchannels.h"
#include "tests/support/media/servedobject.h"

#include <QMutex>
#include <QStringList>

#include <memory>

namespace tolmarc::test {

inline QString describePtzMessage(IfMsgBase *command)
{
    auto *message = dynamic_cast<IfMsg *>(command);
    const QString type = command->typeName();
    if (!message)
        return type;
    const auto line = [&type](std::initializer_list<qint64> fields) {
        QStringList parts {type};
        for (qint64 field : fields)
            parts << QString::number(field);
        return parts.join(' ');
    };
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
        return line({d->tour, d->pause ? 1 : 0});
    }
    return type;
}

class PtzCamera
{
public:
    PtzCamera(IfApp *app, const QString &path, int ptzType)
        : m_served(
            app, path, [this](IfMsgBase *command) { record(command); }, false)
    {
        void *out = nullptr;
        if (m_served.proxy()->queryInterface(IfVideoChannelService::kId, &out))
            m_service = QIfHolder<IfVideoChannelService>::adopt(
                static_cast<IfVideoChannelService *>(out));
        m_service->setName(path);
        m_service->setStreamCount(1);
        m_service->setPtzType(ptzType);
        m_served.attach();
    }

    IfVideoChannelService *service() const { return m_service.get(); }
    QString path() const { return m_served.path(); }
    bool attach() { return m_served.attach(); }
    bool detach() { return m_served.detach(); }

    // The lines recorded since the last call.
    QStringList take()
    {
        QMutexLocker locker(&m_lock);
        return std::exchange(m_lines, {});
    }

private:
    void record(IfMsgBase *command)
    {
        const QString line = describePtzMessage(command);
        QMutexLocker locker(&m_lock);
        m_lines << line;
    }

    QMutex m_lock;
    QStringList m_lines;
    ServedObject m_served;
    QIfHolder<IfVideoChannelService> m_service;
};

} // namespace tolmarc::test
