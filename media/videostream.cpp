/*
 * Tracks what consumers want from one video stream and hands out what it produces. Registrations
 * pass through addConsumer and removeConsumer, which keep m_consumers, the count for each kind and
 * m_wanted in step, then report changes through notifyCamera. Frames and pictures travel the other
 * way, from pushFrame and setPicture to the notifiers. The mutex is not recursive, so recompute
 * takes no lock and must be called with it held, while notifications go out unlocked so that a
 * receiver can call back into the stream.
 */
#include "media/videostream.h"

#include "core/ifframe.h"
#include "media/videochannel.h"

#include <QMutexLocker>

QVideoStream::~QVideoStream()
{
    if (m_picture)
        m_picture->release();
}

bool QVideoStream::queryInterface(const QIfId &id, void **out)
{
    return qIfQueryOwned<IfUnknownInterface, IfVideoStream>(this, id, out);
}

void QVideoStream::setOwner(QVideoChannel *camera, int index)
{
    QMutexLocker locker(&m_mutex);
    m_camera = camera;
    m_index = index;
}

// Call without m_mutex held. Until setOwner has supplied a camera, changes are recorded but
// reported to nobody.
void QVideoStream::notifyCamera(bool sizeChanged, bool useChanged)
{
    if (!m_camera)
        return;
    IfUnknownInterface *camera = static_cast<IfVideoChannel *>(m_camera);
    if (sizeChanged)
        m_camera->streamSizeNotify()->notify(camera, m_index);
    if (useChanged)
        m_camera->streamUseNotify()->notify(camera, m_index);
}

bool QVideoStream::addConsumer(int &count, qint64 key, int width, int height)
{
    QMutexLocker locker(&m_mutex);
    // Taken before any change, so that comparing it with m_wanted at the end shows whether the
    // camera must be told.
    const QSize before = m_wanted;
    if (m_consumers.contains(key))
        return false;
    // Adding can only enlarge the size, so no rescan is needed. With 640x480 wanted, a consumer of
    // 320x720 makes it 640x720, a size nobody asked for as such.
    m_wanted = QSize(qMax(m_wanted.width(), width), qMax(m_wanted.height(), height));
    m_consumers.insert(key, QSize(width, height));
    // The new count is copied while locked, since another thread may change it after the unlock.
    // Only the step from 0 to 1 reports a use change for this kind.
    const int n = ++count;
    const bool sizeChanged = m_wanted != before;
    locker.unlock();
    notifyCamera(sizeChanged, n == 1);
    return true;
}

bool QVideoStream::removeConsumer(int &count, qint64 key)
{
    QMutexLocker locker(&m_mutex);
    const QSize before = m_wanted;
    const auto it = m_consumers.constFind(key);
    // The hash does not record a consumer's kind, so the caller must pass the count it was added
    // to; the zero test keeps that count from going negative.
    if (it == m_consumers.constEnd() || count == 0)
        return false;
    const QSize size = it.value();
    m_consumers.erase(it);
    // Only a consumer that reached the maximum in some dimension can lower it by leaving. Removing
    // 320x720 from the example above matches the height 720, and the rescan gives 640x480.
    if (size.width() == m_wanted.width() || size.height() == m_wanted.height())
        recompute();
    const int n = --count;
    const bool sizeChanged = m_wanted != before;
    locker.unlock();
    notifyCamera(sizeChanged, n == 0);
    return true;
}

void QVideoStream::recompute()
{
    // Starting from zero gives 0x0 when no consumer is left.
    QSize wanted(0, 0);
    for (const QSize &size : qAsConst(m_consumers))
        wanted = QSize(qMax(wanted.width(), size.width()), qMax(wanted.height(), size.height()));
    m_wanted = wanted;
}

bool QVideoStream::addFirstConsumer(qint64 key, int width, int height)
{
    return addConsumer(m_firstCount, key, width, height);
}

bool QVideoStream::addSecondConsumer(qint64 key, int width, int height)
{
    return addConsumer(m_secondCount, key, width, height);
}

bool QVideoStream::removeFirstConsumer(qint64 key)
{
    return removeConsumer(m_firstCount, key);
}

bool QVideoStream::removeSecondConsumer(qint64 key)
{
    return removeConsumer(m_secondCount, key);
}

bool QVideoStream::setConsumerSize(qint64 key, int width, int height)
{
    QMutexLocker locker(&m_mutex);
    const QSize before = m_wanted;
    const auto it = m_consumers.find(key);
    if (it == m_consumers.end())
        return false;
    const QSize old = it.value();
    // The rescan is skipped only if the old size was below both maxima and the new one exceeds
    // neither, because other consumers then still hold the maxima. With 640x720 wanted, 320x240
    // may become 500x400 without a rescan; a consumer 640 wide always causes one.
    const bool keep = old.width() != m_wanted.width() && width <= m_wanted.width()
        && old.height() != m_wanted.height() && height <= m_wanted.height();
    it.value() = QSize(width, height);
    if (!keep)
        recompute();
    const bool sizeChanged = m_wanted != before;
    locker.unlock();
    notifyCamera(sizeChanged, false);
    return true;
}

bool QVideoStream::hasFirstConsumers()
{
    QMutexLocker locker(&m_mutex);
    return m_firstCount > 0;
}

bool QVideoStream::hasSecondConsumers()
{
    QMutexLocker locker(&m_mutex);
    return m_secondCount > 0;
}

bool QVideoStream::hasConsumers()
{
    QMutexLocker locker(&m_mutex);
    return m_firstCount + m_secondCount > 0;
}

void QVideoStream::size(int *width, int *height)
{
    QMutexLocker locker(&m_mutex);
    if (width)
        *width = m_wanted.width();
    if (height)
        *height = m_wanted.height();
}

void QVideoStream::info(
    int *width, int *height, int *codec, int *framesPerSecond, qint64 *bytesPerSecond)
{
    QMutexLocker locker(&m_mutex);
    // The dimensions come from the current picture, but codec and rates come from pushed frames,
    // so they may describe different frames.
    if (width)
        *width = m_picture ? m_picture->meta()->width() : 0;
    if (height)
        *height = m_picture ? m_picture->meta()->height() : 0;
    if (codec)
        *codec = m_codec;
    if (framesPerSecond)
        *framesPerSecond = m_rate.framesPerSecond();
    if (bytesPerSecond)
        *bytesPerSecond = m_rate.bytesPerSecond();
}

bool QVideoStream::picture(IfFrame **out)
{
    QMutexLocker locker(&m_mutex);
    if (!m_picture || !out)
        return false;
    // The reference is added under the lock, so setPicture cannot release the picture in between.
    // The caller must release it.
    m_picture->addRef();
    *out = m_picture;
    return true;
}

bool QVideoStream::isActive()
{
    QMutexLocker locker(&m_mutex);
    return m_active;
}

void QVideoStream::pushFrame(IfFrame *frame)
{
    if (!frame)
        return;
    // Receivers run before the statistics are updated, so info() called from one still reports the
    // codec of the previous frame.
    m_frameNotify.notify(frame, 0);
    QMutexLocker locker(&m_mutex);
    m_rate.add(frame->size());
    m_codec = frame->meta()->format();
}

void QVideoStream::setPicture(IfFrame *frame)
{
    IfFrame *old = nullptr;
    {
        QMutexLocker locker(&m_mutex);
        // Referencing the new frame before releasing the old one keeps it alive when the same
        // frame is set again. Null clears the picture.
        if (frame)
            frame->addRef();
        old = m_picture;
        m_picture = frame;
    }
    if (old)
        old->release();
    m_pictureNotify.notify(frame, 0);
}

void QVideoStream::setActive(bool active)
{
    {
        QMutexLocker locker(&m_mutex);
        // Setting the same value again sends no notification.
        if (m_active == active)
            return;
        m_active = active;
    }
    m_activeNotify.notify(nullptr, 0);
}

QSize QVideoStream::wantedSize()
{
    QMutexLocker locker(&m_mutex);
    return m_wanted;
}
