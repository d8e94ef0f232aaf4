#pragma once

// Camera proxies for the console's video tests that show a real clip: an
// H.264 clip made by Debian's ffmpeg program is served by a "video." camera
// proxy of the core's object manager. While a stream has consumers, a feeder
// thread of its own pushes the clip's packets at 25 a second, decodes them
// with the core's decoder (the libav plug-in), scales each picture into the
// size the stream's consumers want (keeping the clip's aspect ratio, never
// larger than the clip), and sets it as the stream's picture with flag 0x10 (the size is the
// picture's own).

#include "core/ifunknown.h"

#include <QByteArray>
#include <QSize>
#include <QString>

#include <atomic>
#include <memory>
#include <vector>

class QCoreCallback;
struct IfApp;
struct IfUnknownObject;
struct IfVideoChannelService;

namespace tolmarc::test {

class ServedObject;

// Makes the clip (testsrc2 at 25 frames a second, a key frame every 15).
bool makeClip(const QString &path, const QSize &size, int frames);
// Its compressed packets in order; empty when it cannot be read.
std::vector<QByteArray> readPackets(const QString &path);

// The application folder's "coreplugins" as a link to the build's, so that
// a core built on the folder loads the libav plug-in.
bool linkCorePlugins(const QString &applicationPath);

class ClipCamera
{
public:
    ClipCamera(IfApp *app, const QString &path, const std::vector<QByteArray> *packets,
        const QSize &clipSize, int streams = 3);
    ~ClipCamera();
    ClipCamera(const ClipCamera &) = delete;
    ClipCamera &operator=(const ClipCamera &) = delete;

    IfVideoChannelService *service() const;
    bool hasConsumers(int stream) const;
    // Whether any feeder runs.
    bool isFeeding() const;
    // Pictures set on the stream so far, and the largest one set.
    int pictures(int stream) const;
    QSize largestPicture() const;

    // Stream use notifications (the camera, the stream index).
    void onStreamUse(IfUnknownObject *camera, int stream);

private:
    class Feeder;

    IfApp *m_app;
    const std::vector<QByteArray> *m_packets;
    QSize m_clipSize;
    std::unique_ptr<ServedObject> m_served;
    QIfHolder<IfVideoChannelService> m_service;
    std::unique_ptr<Feeder> m_feeders[4];
    std::atomic<int> m_pictures[4] {{0}, {0}, {0}, {0}};
    std::atomic<int> m_largestWidth {0};
    std::atomic<int> m_largestHeight {0};
    // Last: the subscription goes before the feeders it starts.
    std::unique_ptr<QCoreCallback> m_callbacks;
};

} // namespace tolmarc::test
