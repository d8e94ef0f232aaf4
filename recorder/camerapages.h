#pragma once

// What the video server's camera pages set on a camera of the recorder
// stand-in (PelkSetCameraInfo, PelkSetVideoChannelSettings) is kept in the
// camera's group of recorder.ini (pelk.cameraInfo, pelk.channelSettings:
// the records' binary form in base64) and given to the server again at the
// next start. The command itself is left to the link, which answers it.
//
// Thread: the server's thread.

#include "recorder/recorderobjects.h"

#include <QStringList>

class QRecorderServer;

class QRecorderCameraPages final : public IfRecorderObjectGroup
{
public:
    // Reads what was kept and hands it to the server.
    explicit QRecorderCameraPages(QRecorderServer *server);

    // IfRecorderObjectGroup
    bool request(const QRecorderRequest &command, QRecorderAnswer *answer) override;

private:
    QRecorderServer *m_server;
    QStringList m_groups; // the ini group of every camera
};
