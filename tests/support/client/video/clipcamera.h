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
#include <QPointF>
#include <QSize>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class QCoreCallback;
struct IfApp;
struct IfMsgBase;
struct IfUnknownObject;
struct IfVideoChannelService;

namespace tolmarc::test {

class ServedObject;

// Makes the clip (testsrc2 at 25 frames a second, a key frame every 15).
bool makeClip(const QString &path, const QSize &size, int frames);
// A fisheye clip of side x side: the equirectangular testsrc2 pattern
// turned into a 180-degree circular fisheye picture by FFmpeg's v360 filter.
bool makeFisheyeClip(const QString &path, int side, int frames);
// Its compressed packets in order; empty when it cannot be read.
std::vector<QByteArray> readPackets(const QString &path);

// The application folder's "coreplugins" with links to the build's core
// plug-ins, so that a core built on the folder loads the libav plug-in; the
// video-server plug-in only with videoServer.
bool linkCorePlugins(const QString &applicationPath, bool videoServer = false);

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

    // The serving side's fisheye values: the mode (the kept value) and the
    // lens circle of every stream.
    void setFisheye(int mode, const QPointF &centre, double marginX, double marginY);
    // "PelkSetFisheyeConfigurationCmd" is answered from a thread of its own
    // (the proxy is locked while it hands a command over): it stores the
    // stream's values and succeeds, or fails while failing is set. Other
    // commands stay pending.
    void setFailCommands(bool fail) { m_failCommands = fail; }
    int fisheyeCommands() const { return m_fisheyeCommands; }
    // While paused the feeders keep their pace but push nothing, so that a
    // slow consumer can catch up before it is torn down.
    void setPaused(bool paused) { m_paused = paused; }
    // The time between two packets, 40 ms (25 a second) unless set.
    void setInterval(int ms) { m_intervalMs = ms; }
    // Sees every command and message the camera gets, first, on the thread
    // that ran it; it must not call back into the proxy.
    void setCommandHook(std::function<void(IfMsgBase *)> hook)
    {
        std::lock_guard<std::mutex> lock(m_answersLock);
        m_hook = std::move(hook);
    }
    // Frames are stamped i x 40 ms from the epoch's start, i counting along
    // the clip and starting again with it, unless a time base is set: then
    // the n-th frame a feeder pushes from now on carries base + n x the
    // interval, as a recorder's clock would stamp it.
    void setTimeBase(qint64 ms) { m_timeBase = ms; }
    // The stand-in text source: every picture set from now on carries the
    // object as its text attachment (null: none).
    void setFrameText(IfUnknownObject *text);

private:
    class Feeder;
    void onCommand(IfMsgBase *command);

    IfApp *m_app;
    const std::vector<QByteArray> *m_packets;
    QSize m_clipSize;
    std::unique_ptr<ServedObject> m_served;
    QIfHolder<IfVideoChannelService> m_service;
    std::unique_ptr<Feeder> m_feeders[4];
    std::atomic<int> m_pictures[4] {{0}, {0}, {0}, {0}};
    std::atomic<int> m_largestWidth {0};
    std::atomic<int> m_largestHeight {0};
    std::atomic<bool> m_failCommands {false};
    std::atomic<bool> m_paused {false};
    std::atomic<int> m_intervalMs {40};
    std::atomic<qint64> m_timeBase {-1};
    mutable std::mutex m_textLock;
    QIfHolder<IfUnknownObject> m_text;
    std::atomic<int> m_fisheyeCommands {0};
    std::mutex m_answersLock;
    std::vector<std::thread> m_answers;
    std::function<void(IfMsgBase *)> m_hook;
    // Last: the subscription goes before the feeders it starts.
    std::unique_ptr<QCoreCallback> m_callbacks;
};

} // namespace tolmarc::test
