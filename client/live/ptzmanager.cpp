/*
 * Turns each PTZ command into a message and requests it from the current video channel, which is
 * held here. A command gets its message from make, which gives null without an attached channel,
 * fills in the record and passes it to send. Commands that set a speed also remember it. That lets
 * pan and tilt change separately although they share a message, and lets a channel change stop
 * what is still moving on the old camera before the new one is taken.
 */
#include "client/live/ptzmanager.h"

#include "client/shell/inputcontext.h"
#include "client/shell/kivinterface.h"
#include "core/ifapp.h"
#include "core/ifobjectmanager.h"
#include "framework/generalmessages.h"
#include "framework/iotype.h"
#include "media/ifchannels.h"

QPtzManager::QPtzManager(const QConsoleServices &services, QObject *parent)
    : QObject(parent)
    , m_services(services)
{
    connect(&services.current(), &QCurrentItem::videoChannelChanged, this,
        &QPtzManager::onVideoChannelChanged);
    // Picks up a channel that is already current, since the signal reports later changes only.
    onVideoChannelChanged();
}

QPtzManager::~QPtzManager() = default;

void QPtzManager::setSpeed(int speed)
{
    // Setting the same speed again emits nothing. No message goes to the camera here either: the
    // new speed takes effect with the next motion that uses it.
    if (speed == m_speed)
        return;
    m_speed = speed;
    emit speedChanged(speed);
}

int QPtzManager::channelPtzType()
{
    // With no channel the type is 0, so both questions below are answered with no.
    return m_channel ? m_channel->ptzType() : 0;
}

bool QPtzManager::isPTZ()
{
    return channelPtzType() != 0;
}

bool QPtzManager::isAbsolutePosPTZ()
{
    return channelPtzType() == 2;
}

namespace {

// The message for the channel, or null when nothing may be sent to it.
template <class Msg> QIfHolder<Msg> make(const QConsoleServices &services, IfVideoChannel *channel)
{
    // Callers return on null before they store a speed, so the remembered speeds change only when
    // a message could be made.
    if (!channel || !channel->isAttached())
        return QIfHolder<Msg>();
    return qIoCreate<Msg>(services.app().ioManager());
}

} // namespace

void QPtzManager::send(IfMsgBase *message)
{
    if (m_channel && message)
        m_channel->request(message);
}

// Sets both axes at once; move(0, 0) is the stop for either or both.
void QPtzManager::move(int pan, int tilt)
{
    QIfHolder<QPtzMoveMsg> message = make<QPtzMoveMsg>(m_services, m_channel.get());
    if (!message)
        return;
    message->dataRecord().panSpeed = pan;
    message->dataRecord().tiltSpeed = tilt;
    m_panSpeed = pan;
    m_tiltSpeed = tilt;
    send(message.get());
}

// The message always carries both axes, so the remembered tilt is repeated. After move(300, -200),
// movePan(0) sends 0 and -200: the pan stops and the tilt goes on.
void QPtzManager::movePan(int pan)
{
    QIfHolder<QPtzMoveMsg> message = make<QPtzMoveMsg>(m_services, m_channel.get());
    if (!message)
        return;
    message->dataRecord().panSpeed = pan;
    message->dataRecord().tiltSpeed = m_tiltSpeed;
    m_panSpeed = pan;
    send(message.get());
}

// The mirror image of movePan, repeating the remembered pan.
void QPtzManager::moveTilt(int tilt)
{
    QIfHolder<QPtzMoveMsg> message = make<QPtzMoveMsg>(m_services, m_channel.get());
    if (!message)
        return;
    message->dataRecord().panSpeed = m_panSpeed;
    message->dataRecord().tiltSpeed = tilt;
    m_tiltSpeed = tilt;
    send(message.get());
}

void QPtzManager::zoom(int speed)
{
    QIfHolder<QPtzZoomMsg> message = make<QPtzZoomMsg>(m_services, m_channel.get());
    if (!message)
        return;
    message->dataRecord().zoomSpeed = speed;
    // A value other than 0 marks a motion that a channel change still has to stop; iris and focus
    // are tracked the same way.
    m_zoomSpeed = speed;
    send(message.get());
}

void QPtzManager::moveIris(int speed)
{
    QIfHolder<QPtzIrisMsg> message = make<QPtzIrisMsg>(m_services, m_channel.get());
    if (!message)
        return;
    message->dataRecord().speed = speed;
    m_irisSpeed = speed;
    send(message.get());
}

void QPtzManager::changeFocus(int speed)
{
    QIfHolder<QPtzFocusMsg> message = make<QPtzFocusMsg>(m_services, m_channel.get());
    if (!message)
        return;
    message->dataRecord().speed = speed;
    m_focusSpeed = speed;
    send(message.get());
}

// Goes to a position instead of setting a speed, so nothing is remembered and a channel change
// sends no stop for it.
void QPtzManager::setDomePos(int pan, int tilt)
{
    QIfHolder<QPtzAbsoluteMoveMsg> message = make<QPtzAbsoluteMoveMsg>(m_services, m_channel.get());
    if (!message)
        return;
    message->dataRecord().panPos = pan;
    message->dataRecord().tiltPos = tilt;
    send(message.get());
}

void QPtzManager::setViewPos(int x, int y)
{
    QIfHolder<QPtzCenterOnPosMsg> message = make<QPtzCenterOnPosMsg>(m_services, m_channel.get());
    if (!message)
        return;
    // The record's pan and tilt fields carry the x and y of the view here.
    message->dataRecord().panPos = x;
    message->dataRecord().tiltPos = y;
    send(message.get());
}

void QPtzManager::setDomeZoom(int position)
{
    QIfHolder<QPtzAbsoluteZoomMsg> message = make<QPtzAbsoluteZoomMsg>(m_services, m_channel.get());
    if (!message)
        return;
    message->dataRecord().zoomPos = position;
    send(message.get());
}

// The preset number goes out as given; the default keypad counts from 0.
void QPtzManager::recallPreset(int preset)
{
    QIfHolder<QPtzPresetRecallMsg> message = make<QPtzPresetRecallMsg>(m_services, m_channel.get());
    if (!message)
        return;
    message->dataRecord().position = preset;
    send(message.get());
}

void QPtzManager::savePreset(int preset)
{
    QIfHolder<QPtzPresetSaveMsg> message = make<QPtzPresetSaveMsg>(m_services, m_channel.get());
    if (!message)
        return;
    message->dataRecord().position = preset;
    send(message.get());
}

void QPtzManager::gotoHomePos()
{
    QIfHolder<QPtzGotoHomePositionMsg> message
        = make<QPtzGotoHomePositionMsg>(m_services, m_channel.get());
    // This message has no field to fill in, so it is sent as created.
    if (message)
        send(message.get());
}

void QPtzManager::startPresetTour(int tour)
{
    QIfHolder<QPtzStartPresetTourMsg> message
        = make<QPtzStartPresetTourMsg>(m_services, m_channel.get());
    if (!message)
        return;
    message->dataRecord().tour = tour;
    send(message.get());
}

void QPtzManager::stopPresetTour(int tour, bool pause)
{
    QIfHolder<QPtzStopPresetTourMsg> message
        = make<QPtzStopPresetTourMsg>(m_services, m_channel.get());
    if (!message)
        return;
    message->dataRecord().tour = tour;
    message->dataRecord().pause = pause;
    send(message.get());
}

void QPtzManager::onVideoChannelChanged()
{
    // The stops go to the camera still held: the previous one.
    if (m_panSpeed != 0 || m_tiltSpeed != 0)
        move(0, 0);
    // Only motions with a remembered speed get a stop, so an idle camera is sent nothing when the
    // selection changes.
    if (m_zoomSpeed != 0)
        zoom(0);
    if (m_irisSpeed != 0)
        moveIris(0);
    if (m_focusSpeed != 0)
        changeFocus(0);
    // Needed even after the stops: if the old channel is detached, they return early and leave the
    // speeds set, and these would then be taken for motions of the new camera.
    m_panSpeed = m_tiltSpeed = m_zoomSpeed = m_irisSpeed = m_focusSpeed = 0;
    // Dropped before the lookup, so an empty path or a missing object manager leaves no channel
    // and later commands do nothing.
    m_channel = nullptr;

    IfObjectManager *objects = m_services.app().objectManager();
    const QString path = m_services.current().videoChannel();
    if (objects && !path.isEmpty())
        m_channel = objects->object<IfVideoChannel>(path);
}
