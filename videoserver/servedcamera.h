#pragma once

// One camera of a recorder as the plug-in serves it: the camera proxy
// "video..live..0..<dvrId>..<n>" of the core's object manager, with its
// stream count set before it is attached. Its commands go to the recorder's
// command link. While a stream has consumers the connection runs a live
// stream of it on the video link; each media frame that arrives is pushed to
// the stream as it came (for the second-kind consumers, the HTTP video and
// recording), and while first-kind consumers exist a decoder thread of the
// stream decodes it, scales the picture into the size the consumers want
// (keeping its aspect ratio, never larger than the picture) and sets it as
// the stream's picture. While the link or the camera's source is down the
// streams show a status text instead.
//
// Thread: made, served, withdrawn and deleted on the owner's thread; onMedia
// and showStatus on the network thread; the use handler is called on the
// thread that changed the consumers.

#include "core/ifunknown.h"
#include "videoserver/servedobjects.h"

#include <QString>

#include <atomic>
#include <functional>
#include <memory>

class QCoreCallback;
struct IfApp;
struct IfAudioChannelService;
struct IfFrame;
struct IfMsg;
struct IfMsgBase;
struct IfUnknownObject;
struct IfVideoChannelService;
struct QVideoLinkMediaFrame;

class QPictureDecoder;

class QServedCamera
{
public:
    static constexpr int kMaxStreams = 3;

    QServedCamera(IfApp *app, const QString &path, const QString &deviceId, int camera,
        int streamCount, const QString &name, QForwardedObject::Forward forward,
        std::function<void(int camera)> onUse);
    ~QServedCamera();
    QServedCamera(const QServedCamera &) = delete;
    QServedCamera &operator=(const QServedCamera &) = delete;

    // Also serves the camera's audio channel "audio..live..0..<dvrId>..<n>".
    void setAudioPath(const QString &path);
    // The motion windows the camera's description tells (0 when it tells
    // none); set on the camera proxy when it is served.
    void setMotionWindowCount(int count) { m_motionWindows = count; }
    // The fisheye mode the camera's description tells ("fisheye=1" or "2";
    // 0 no fisheye lens): the channel's kept value, set when it is served.
    void setFisheyeMode(int mode) { m_fisheyeMode = mode; }
    bool serve();
    void withdraw();
    // The recorder tells the camera's PTZ preset names after each login of
    // the command link and every change after it (PtzSetPresetNameMsg,
    // PtzDelPresetNameMsg on the camera): the channel's preset names follow
    // it, so the console's preset menus and camera page show them. Network
    // thread; false for another message.
    bool takePresetMessage(IfMsg *message);
    // Before the recorder tells them again.
    void forgetPresets();

    QString path() const;
    int camera() const { return m_camera; }
    int streamCount() const { return m_streamCount; }
    bool isWanted(int stream) const;
    bool isAudioWanted() const;
    IfVideoChannelService *service() const { return m_service.get(); }
    QForwardedObject *object() const { return m_object.get(); }
    QForwardedObject *audioObject() const { return m_audioObject.get(); }

    // Network thread.
    void onMedia(int stream, const QVideoLinkMediaFrame &frame);
    void onAudio(const QVideoLinkMediaFrame &frame);
    // The text on every stream (a negative stream) or on one.
    void showStatus(const QString &text, int stream = -1);
    // Pictures set on the stream so far.
    int pictures(int stream) const;

private:
    // The camera's commands to the recorder; a fisheye circle it keeps
    // becomes the channel's too.
    void forwardCommand(const QString &path, IfMsgBase *command);
    void onStreamUse(IfUnknownObject *camera, int stream);
    void onListeners(IfUnknownObject *channel, int code);

    IfApp *m_app;
    const int m_camera;
    const int m_streamCount;
    const QString m_deviceId;
    const QString m_name;
    int m_motionWindows = 0;
    int m_fisheyeMode = 0;
    QForwardedObject::Forward m_forward;
    std::function<void(int)> m_onUse;
    std::unique_ptr<QForwardedObject> m_object;
    QIfHolder<IfVideoChannelService> m_service;
    std::unique_ptr<QForwardedObject> m_audioObject;
    QIfHolder<IfAudioChannelService> m_audio;
    std::unique_ptr<QPictureDecoder> m_decoders[kMaxStreams];
    std::atomic<int> m_pictures[kMaxStreams] {{0}, {0}, {0}};
    // Last: the subscriptions go before what they call.
    std::unique_ptr<QCoreCallback> m_callbacks;
};
