/*
 * Ties one recorder camera to its video and audio channels in the object manager. Commands from
 * the channels go out through the forward function, while onMedia and onAudio bring frames in,
 * drop those without a consumer and push the rest. serve() sets up the channel, subscribes to
 * consumer changes and attaches it; withdraw() ends the subscriptions, then detaches the objects,
 * then drops the decoders. A consumer change only calls the use handler with the camera number;
 * isWanted and isAudioWanted then tell what is needed.
 */
#include "videoserver/servedcamera.h"

#include "videoserver/mediaframes.h"
#include "videoserver/picturedecoder.h"

#include "messages/videolink_messages/videolinkmessages.h"

#include "media/ifchannels.h"

#include "messages/pelk_messages/pelkmessages.h"

#include "framework/cmd.h"
#include "framework/generalmessages.h"
#include "framework/msg.h"

#include "core/corecallback.h"
#include "core/ifapp.h"
#include "core/ifframe.h"
#include "core/ifobjectmanager.h"
#include "core/notify.h"

#include <QPointF>

#include <utility>

namespace {

// A fisheye lens circle sent to the camera: once the recorder has kept it,
// the channel takes it too, so that the console's views dewarp by it.
class FisheyeTaken final : public IfCallback
{
    Q_IF_COUNTED
public:
    FisheyeTaken(IfCmd *command, IfVideoChannelService *service, int streamCount)
        : m_command(command)
        , m_service(service)
        , m_streamCount(streamCount)
    { }
    bool queryInterface(const QIfId &id, void **out) override
    {
        return qIfQueryCounted<IfCallback, IfUnknownObject>(this, id, out);
    }
    void invoke(void *, IfUnknownInterface *, int) override
    {
        // Called both by the command's notify and directly by forwardCommand, so it must stand
        // being called too early or twice: an unfinished command is left for a later call, and an
        // empty m_command means the outcome was already taken.
        if (!m_command || !m_command->isFinished())
            return;
        QIfHolder<IfCmd> command = std::exchange(m_command, {});
        command->notify()->remove(this, nullptr);
        const QPelkSetFisheyeConfigurationCmdReq *circle
            = qCmdRequest<QPelkSetFisheyeConfigurationCmd>(command.get());
        if (!command->isSucceeded() || !circle || !m_service || circle->stream < 0
            || circle->stream >= m_streamCount)
            return;
        // Thousandths of the picture, as the dialog sends them.
        const auto part = [](qint32 value) { return qBound(0, value, 1000) / 1000.0; };
        // A centre of 500 and 250 becomes the point (0.5, 0.25); a value of 1200 is first cut to
        // 1000 and gives 1.0.
        m_service->setFisheyeCenter(
            circle->stream, QPointF(part(circle->centerX), part(circle->centerY)));
        m_service->setFisheyeMargins(circle->stream, part(circle->marginX), part(circle->marginY));
    }

private:
    QIfHolder<IfCmd> m_command;
    QIfHolder<IfVideoChannelService> m_service;
    const int m_streamCount;
};

} // namespace

// The clamped stream count keeps later indexing inside the arrays of kMaxStreams: 0 becomes 1 and
// 5 becomes 3. A null app gives no proxy, so m_service stays empty and serve() returns false.
QServedCamera::QServedCamera(IfApp *app, const QString &path, const QString &deviceId, int camera,
    int streamCount, const QString &name, QForwardedObject::Forward forward,
    std::function<void(int)> onUse)
    : m_app(app)
    , m_camera(camera)
    , m_streamCount(qBound(1, streamCount, kMaxStreams))
    , m_deviceId(deviceId)
    , m_name(name)
    , m_forward(forward)
    , m_onUse(std::move(onUse))
    , m_object(std::make_unique<QForwardedObject>(app ? app->objectManager() : nullptr, path,
          deviceId, [this](const QString &to, IfMsgBase *command) { forwardCommand(to, command); }))
{
    if (m_object->proxy())
        m_service = QIfHolder<IfVideoChannelService>::adopt(
            qIfCast<IfVideoChannelService>(m_object->proxy()));
}

QServedCamera::~QServedCamera()
{
    // Needed before the members go: the forward lambda in m_object and the subscriptions hold this
    // camera's address.
    withdraw();
}

void QServedCamera::forwardCommand(const QString &path, IfMsgBase *command)
{
    QIfHolder<IfCmd> circle = QIfHolder<IfCmd>::adopt(qIfCast<IfCmd>(command));
    if (circle && circle->interfaceId() == IfPelkSetFisheyeConfigurationCmd::kId && m_service) {
        QIfHolder<IfCallback> taken(new FisheyeTaken(circle.get(), m_service.get(), m_streamCount));
        // Subscribed before the command is forwarded, since it may finish on another thread as
        // soon as m_forward has it.
        circle->notify()->add(taken.get(), nullptr);
        m_forward(path, command);
        // Finished before the subscription saw it: taken now.
        taken->invoke(nullptr, nullptr, 0);
        return;
    }
    m_forward(path, command);
}

// To be called before serve(), which attaches the audio channel only if it exists by then. Its
// commands go straight to m_forward, without the fisheye step.
void QServedCamera::setAudioPath(const QString &path)
{
    m_audioObject = std::make_unique<QForwardedObject>(
        m_app ? m_app->objectManager() : nullptr, path, m_deviceId, m_forward);
    if (m_audioObject->proxy())
        m_audio = QIfHolder<IfAudioChannelService>::adopt(
            qIfCast<IfAudioChannelService>(m_audioObject->proxy()));
}

QString QServedCamera::path() const
{
    return m_object->path();
}

bool QServedCamera::serve()
{
    if (!m_service)
        return false;
    m_service->setStreamCount(m_streamCount);
    m_service->setMotionWindowCount(m_motionWindows);
    m_service->setKeptValue(m_fisheyeMode);
    m_callbacks = std::make_unique<QCoreCallback>();
    // Connected before attaching, so that a consumer arriving as soon as the camera is served is
    // noticed.
    m_callbacks->connect(m_service->streamUseNotify(), this, &QServedCamera::onStreamUse);
    if (!m_object->serve())
        return false;
    m_service->setName(m_name);
    showStatus(QStringLiteral("Camera not connected"));
    if (m_audio) {
        m_callbacks->connect(m_audio->listenersNotify(), this, &QServedCamera::onListeners);
        m_audioObject->serve();
        m_audio->setName(m_name);
    }
    return true;
}

void QServedCamera::withdraw()
{
    m_callbacks.reset();
    if (m_audioObject)
        m_audioObject->withdraw();
    m_object->withdraw();
    for (auto &decoder : m_decoders)
        decoder.reset();
}

// True means the message was one of the two preset kinds, even if it carried no data and so
// changed nothing.
bool QServedCamera::takePresetMessage(IfMsg *message)
{
    if (!message || !m_service)
        return false;
    if (message->interfaceId() == IfPtzSetPresetNameMsg::kId) {
        if (const QPtzSetPresetName *named = qMsgData<QPtzSetPresetNameMsg>(message))
            if (named->preset >= 0)
                m_service->setPresetName(named->preset, named->name);
        return true;
    }
    if (message->interfaceId() == IfPtzDelPresetNameMsg::kId) {
        if (const QPtzDelPresetName *removed = qMsgData<QPtzDelPresetNameMsg>(message))
            m_service->removePresetName(removed->preset);
        return true;
    }
    return false;
}

void QServedCamera::forgetPresets()
{
    const auto channel = QIfHolder<IfVideoChannel>::adopt(qIfCast<IfVideoChannel>(m_service.get()));
    if (!channel || !m_service)
        return;
    // The loop walks this local map, so removing names from the channel can't upset its iterators.
    const QMap<int, QString> presets = channel->presets();
    for (auto it = presets.begin(); it != presets.end(); ++it)
        m_service->removePresetName(it.key());
}

bool QServedCamera::isWanted(int stream) const
{
    return m_service && stream >= 0 && stream < m_streamCount && m_service->hasConsumers(stream);
}

bool QServedCamera::isAudioWanted() const
{
    return m_audio && m_audio->hasListeners();
}

void QServedCamera::onStreamUse(IfUnknownObject *, int stream)
{
    if (stream >= 0 && stream < m_streamCount && m_onUse)
        m_onUse(m_camera);
}

void QServedCamera::onListeners(IfUnknownObject *, int)
{
    if (m_onUse)
        m_onUse(m_camera);
}

void QServedCamera::onMedia(int stream, const QVideoLinkMediaFrame &frame)
{
    if (!m_service || stream < 0 || stream >= m_streamCount)
        return;
    // Read once, so that the push and the decoding of this frame follow the same answer. With
    // second-kind consumers alone the frame is pushed but not decoded.
    const bool first = m_service->hasFirstConsumers(stream);
    if (!first && !m_service->hasSecondConsumers(stream))
        return;
    QIfHolder<IfFrame> made;
    if (!makeCoreFrame(frame, m_app->frameAllocator(), made.slot()))
        return;
    m_service->pushFrame(stream, made.get());
    if (!first)
        return;
    // Made at the first frame a first-kind consumer wants and kept until withdraw(), even while
    // such consumers are away. Its picture counter is a member of the camera, so pictures() can
    // read it without a decoder.
    if (!m_decoders[stream])
        m_decoders[stream] = std::make_unique<QPictureDecoder>(
            m_app, m_service.get(), stream, &m_pictures[stream]);
    m_decoders[stream]->push(made.get());
}

void QServedCamera::onAudio(const QVideoLinkMediaFrame &frame)
{
    if (!m_audio || !m_audio->hasListeners())
        return;
    QIfHolder<IfFrame> made;
    if (!makeCoreFrame(frame, m_app->frameAllocator(), made.slot()))
        return;
    // One converted frame serves both kinds of listener; each kind is asked for here, because
    // hasListeners() doesn't tell which one is there.
    if (m_audio->hasFirstListeners())
        m_audio->pushFirstFrame(made.get());
    if (m_audio->hasSecondListeners())
        m_audio->pushSecondFrame(made.get());
}

void QServedCamera::showStatus(const QString &text, int stream)
{
    if (!m_service || !m_app->frameAllocator())
        return;
    QIfHolder<IfFrame> frame;
    if (!m_app->frameAllocator()->allocateText(frame.slot(), text) || !frame)
        return;
    for (int i = 0; i < m_streamCount; ++i) {
        if (stream >= 0 && i != stream)
            continue;
        // This is the decoder's own reset(), not the pointer's: the object stays for the next
        // frames, unlike in withdraw().
        if (m_decoders[i])
            m_decoders[i]->reset();
        m_service->setStatusFrame(i, frame.get());
    }
}

int QServedCamera::pictures(int stream) const
{
    return stream >= 0 && stream < kMaxStreams ? m_pictures[stream].load() : 0;
}
