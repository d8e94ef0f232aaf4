#pragma once

// What the video server's camera pages set on a camera of the recorder
// stand-in (PelkSetCameraInfo, PelkSetVideoChannelSettings) is kept in the
// camera's group of recorder.ini (pelk.cameraInfo, pelk.channelSettings:
// the records' binary form in base64) and given to the server again at the
// next start. The command itself is left to the link, which answers it. So
// are the camera's PTZ preset names (pelk.presets\<number>=<name>), which
// the server keeps and which are written again after each change.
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
    ~QRecorderCameraPages() override;

    // IfRecorderObjectGroup
    bool request(const QRecorderRequest &command, QRecorderAnswer *answer) override;

private:
    void keepPresets(int camera);

    QRecorderServer *m_server;
    QStringList m_groups; // the ini group of every camera
};
