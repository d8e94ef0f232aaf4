/*
 * Holds the state of one camera channel, written by the serving side and read by its users. Plain
 * values are guarded by the base class's mutex, while calls about a stream check the index and go
 * on to that QVideoStream. Setters that announce a change compare and store under the mutex, then
 * notify once it is released. Attach and detach let the base class decide first and touch the
 * state only if it agreed; detach resets values through the same setters, so subscribers hear of
 * real changes.
 */
#include "media/videochannel.h"

#include "core/ifapp.h"
#include "core/ifframe.h"
#include "core/objectpath.h"

#include <QCoreApplication>

#include <cmath>

QVideoChannel::QVideoChannel(IfApp *app, const QString &path)
    : QVideoChannel(app ? app->frameAllocator() : nullptr, path)
{ }

// The first name counts from one: channel number 0 in the path gives "C1". A null allocator is
// allowed and means that no status picture can be made.
QVideoChannel::QVideoChannel(IfFrameAllocator *allocator, const QString &path)
    : m_allocator(allocator)
    , m_name(QStringLiteral("C%1").arg(QChannelPath::fromString(path).channelNumber + 1))
{
    // The array's streams are default-constructed, so each learns its channel and index here,
    // before showStatus() hands them a picture.
    for (int i = 0; i < kStreams; ++i)
        m_streams[i].setOwner(this, i);
    showStatus(QCoreApplication::translate("QVideoChannel", "Camera not connected"));
}

void QVideoChannel::showStatus(const QString &text)
{
    QIfHolder<IfFrame> frame;
    // Whatever a failed allocation left in the slot is dropped, so the streams get either a
    // complete frame or null.
    if (m_allocator && !m_allocator->allocateText(frame.slot(), text))
        frame = nullptr;
    // The four streams share one frame. The holder gives up its reference on return, so a stream
    // that keeps the frame needs its own.
    for (int i = 0; i < kStreams; ++i)
        setStatusFrame(i, frame.get());
}

bool QVideoChannel::attach(IfObjectProxyObserver *observer)
{
    const bool attached = QObjectProxyBase::attach(observer);
    if (attached)
        showStatus(QCoreApplication::translate("QVideoChannel", "Camera connected"));
    return attached;
}

bool QVideoChannel::detach()
{
    const bool detached = QObjectProxyBase::detach();
    if (detached) {
        // A detach that the base class refused changes nothing. Otherwise the mask and signal
        // notify only if they were set, and the name becomes empty instead of going back to the
        // "C" number.
        setMotionMask(0);
        setSignal(false);
        setServedValue(0);
        setName(QString());
        showStatus(QCoreApplication::translate("QVideoChannel", "Camera not connected"));
        for (int i = 0; i < kStreams; ++i)
            setStreamActive(i, false);
    }
    return detached;
}

QString QVideoChannel::presetName(int number)
{
    QMutexLocker locker(&m_mutex);
    // An unknown number gives an empty text, and value() adds no entry for it.
    return m_presets.value(number);
}

QMap<int, QString> QVideoChannel::presets()
{
    QMutexLocker locker(&m_mutex);
    // The caller gets a copy of its own and can walk through it without the mutex while presets
    // change here.
    return m_presets;
}

QString QVideoChannel::name()
{
    QMutexLocker locker(&m_mutex);
    return m_name;
}

int QVideoChannel::streamCount()
{
    QMutexLocker locker(&m_mutex);
    return m_streamCount;
}

IfVideoStream *QVideoChannel::stream(int index)
{
    // The pointer leads into the channel's own array; an index outside 0 to 3 gives null.
    return validIndex(index) ? &m_streams[index] : nullptr;
}

int QVideoChannel::ptzType()
{
    QMutexLocker locker(&m_mutex);
    return m_ptzType;
}

int QVideoChannel::keptValue()
{
    QMutexLocker locker(&m_mutex);
    return m_keptValue;
}

int QVideoChannel::motionMask()
{
    QMutexLocker locker(&m_mutex);
    return m_motionMask;
}

int QVideoChannel::servedValue()
{
    QMutexLocker locker(&m_mutex);
    return m_servedValue;
}

bool QVideoChannel::hasSignal()
{
    QMutexLocker locker(&m_mutex);
    return m_signal;
}

QPointF QVideoChannel::fisheyeCenter(int index)
{
    if (!validIndex(index))
        return QPointF(0.5, 0.5);
    QMutexLocker locker(&m_mutex);
    return m_center[index];
}

double QVideoChannel::fisheyeMarginX(int index)
{
    if (!validIndex(index))
        return 0;
    QMutexLocker locker(&m_mutex);
    return m_marginX[index];
}

double QVideoChannel::fisheyeMarginY(int index)
{
    if (!validIndex(index))
        return 0;
    QMutexLocker locker(&m_mutex);
    return m_marginY[index];
}

void QVideoChannel::setName(const QString &name)
{
    QMutexLocker locker(&m_mutex);
    m_name = name;
}

bool QVideoChannel::setStreamCount(int count)
{
    if (isAttached())
        return false;
    QMutexLocker locker(&m_mutex);
    // 0 becomes 1 and 7 becomes 3. The count is only reported: index checks go by kStreams, so
    // index 3 stays valid whatever is set here.
    m_streamCount = qBound(1, count, 3);
    return true;
}

bool QVideoChannel::hasFirstConsumers(int index)
{
    return validIndex(index) && m_streams[index].hasFirstConsumers();
}

bool QVideoChannel::hasSecondConsumers(int index)
{
    return validIndex(index) && m_streams[index].hasSecondConsumers();
}

bool QVideoChannel::hasConsumers(int index)
{
    return validIndex(index) && m_streams[index].hasConsumers();
}

QSize QVideoChannel::streamSize(int index)
{
    return validIndex(index) ? m_streams[index].wantedSize() : QSize();
}

void QVideoChannel::setStatusFrame(int index, IfFrame *frame)
{
    if (validIndex(index))
        m_streams[index].setPicture(frame);
}

void QVideoChannel::pushFrame(int index, IfFrame *frame)
{
    if (validIndex(index))
        m_streams[index].pushFrame(frame);
}

void QVideoChannel::setPtzType(int type)
{
    QMutexLocker locker(&m_mutex);
    m_ptzType = type;
}

void QVideoChannel::setKeptValue(int value)
{
    QMutexLocker locker(&m_mutex);
    m_keptValue = value;
}

void QVideoChannel::setMotionMask(int mask)
{
    {
        // The inner block ends the lock before the notification, so a subscriber can call
        // motionMask() from its callback without meeting a mutex this thread still holds. Setting
        // the same mask again returns early and announces nothing.
        QMutexLocker locker(&m_mutex);
        if (m_motionMask == mask)
            return;
        m_motionMask = mask;
    }
    m_motionNotify.notify(nullptr, 0);
}

int QVideoChannel::motionWindowCount()
{
    QMutexLocker locker(&m_mutex);
    return m_motionWindowCount;
}

void QVideoChannel::setMotionWindowCount(int count)
{
    QMutexLocker locker(&m_mutex);
    m_motionWindowCount = qMax(0, count);
}

void QVideoChannel::setServedValue(int value)
{
    QMutexLocker locker(&m_mutex);
    m_servedValue = value;
}

void QVideoChannel::setSignal(bool on)
{
    {
        QMutexLocker locker(&m_mutex);
        if (m_signal == on)
            return;
        m_signal = on;
    }
    // The notification carries no value, so subscribers ask hasSignal() and see the state at that
    // moment.
    m_signalNotify.notify(nullptr, 0);
}

void QVideoChannel::setStreamActive(int index, bool active)
{
    if (validIndex(index))
        m_streams[index].setActive(active);
}

void QVideoChannel::setPresetName(int number, const QString &name)
{
    QMutexLocker locker(&m_mutex);
    m_presets.insert(number, name);
}

void QVideoChannel::removePresetName(int number)
{
    QMutexLocker locker(&m_mutex);
    m_presets.remove(number);
}

void QVideoChannel::setFisheyeCenter(int index, const QPointF &center)
{
    if (!validIndex(index))
        return;
    {
        QMutexLocker locker(&m_mutex);
        const QPointF &old = m_center[index];
        // Both coordinates must be within the tolerance to count as unchanged: a shift of 1e-13 is
        // ignored, while 0.01 in x alone is stored and announced. The reference points into the
        // guarded array, so it is used only under the mutex.
        if (std::abs(old.x() - center.x()) <= 1e-12 && std::abs(old.y() - center.y()) <= 1e-12)
            return;
        m_center[index] = center;
    }
    m_fisheyeNotify.notify(nullptr, 0);
}

void QVideoChannel::setFisheyeMargins(int index, double x, double y)
{
    if (!validIndex(index))
        return;
    {
        QMutexLocker locker(&m_mutex);
        // Margins are compared exactly, without the tolerance used for the centre. Both are stored
        // under one lock and announced once, so a subscriber never reads a new x beside an old y
        // of the same call.
        if (m_marginX[index] == x && m_marginY[index] == y)
            return;
        m_marginX[index] = x;
        m_marginY[index] = y;
    }
    m_fisheyeNotify.notify(nullptr, 0);
}
