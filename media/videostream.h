#pragma once

// One stream of a camera: the serving side pushes compressed frames into it
// and sets its current picture (a decoded picture or a status text);
// consumers register with a key and the picture size they want. The stream
// keeps per dimension the largest size wanted and tells its camera when that
// size changes (stream size notifier) and when a kind of consumers appears or
// goes (stream use notifier), each with (camera, stream index).
//
// Ownership: lives inside its camera proxy, not counted; queryInterface adds
// no reference. Thread: any; one mutex guards the state, every notification
// is sent after it is released, on the thread that made the change.

#include "core/notify.h"
#include "media/mediabitrate.h"

#include <QHash>
#include <QMutex>
#include <QSize>

struct IfFrame;
class QVideoChannel;

struct IfVideoStream : IfUnknownInterface
{
    Q_IF_ID("{319C3C17-6A0C-4464-86F9-64E079B25D50}")

    /** Slot 1: false when the key is registered already. */
    virtual bool addFirstConsumer(qint64 key, int width, int height) = 0;
    /** Slot 2. */
    virtual bool addSecondConsumer(qint64 key, int width, int height) = 0;
    /** Slot 3: false for an unknown key. */
    virtual bool setConsumerSize(qint64 key, int width, int height) = 0;
    /** Slot 4: a consumer removes itself with the kind it was added with. */
    virtual bool removeFirstConsumer(qint64 key) = 0;
    /** Slot 5. */
    virtual bool removeSecondConsumer(qint64 key) = 0;
    /** Slot 6. */
    virtual bool hasFirstConsumers() = 0;
    /** Slot 7. */
    virtual bool hasSecondConsumers() = 0;
    /** Slot 8. */
    virtual bool hasConsumers() = 0;
    /** Slot 9: the wanted size; either pointer may be null. */
    virtual void size(int *width, int *height) = 0;
    /** Slot 10: the current picture's size, the last codec and the rates; any pointer may be null.
     */
    virtual void info(
        int *width, int *height, int *codec, int *framesPerSecond, qint64 *bytesPerSecond)
        = 0;
    /** Slot 11: (frame, 0) for every pushed frame, on the pushing thread. */
    virtual QNotify *frameNotify() = 0;
    /** Slot 12: (picture, 0) whenever the current picture is set. */
    virtual QNotify *pictureNotify() = 0;
    /** Slot 13: the current picture with one reference; false when none. */
    virtual bool picture(IfFrame **out) = 0;
    /** Slot 14. */
    virtual bool isActive() = 0;
    /** Slot 15: (null, 0) when the active flag changes. */
    virtual QNotify *activeNotify() = 0;

protected:
    /** Slot 16. */
    ~IfVideoStream() override = default;
};

class QVideoStream final : public IfVideoStream
{
public:
    QVideoStream() = default;
    ~QVideoStream() override; // releases the current picture
    QVideoStream(const QVideoStream &) = delete;
    QVideoStream &operator=(const QVideoStream &) = delete;

    bool queryInterface(const QIfId &id, void **out) override;
    bool addFirstConsumer(qint64 key, int width, int height) override;
    bool addSecondConsumer(qint64 key, int width, int height) override;
    bool setConsumerSize(qint64 key, int width, int height) override;
    bool removeFirstConsumer(qint64 key) override;
    bool removeSecondConsumer(qint64 key) override;
    bool hasFirstConsumers() override;
    bool hasSecondConsumers() override;
    bool hasConsumers() override;
    void size(int *width, int *height) override;
    void info(
        int *width, int *height, int *codec, int *framesPerSecond, qint64 *bytesPerSecond) override;
    QNotify *frameNotify() override { return &m_frameNotify; }
    QNotify *pictureNotify() override { return &m_pictureNotify; }
    bool picture(IfFrame **out) override;
    bool isActive() override;
    QNotify *activeNotify() override { return &m_activeNotify; }

    // The serving side, through the camera.
    void setOwner(QVideoChannel *camera, int index);
    void pushFrame(IfFrame *frame);
    void setPicture(IfFrame *frame);
    void setActive(bool active);
    QSize wantedSize();

private:
    bool addConsumer(int &count, qint64 key, int width, int height);
    bool removeConsumer(int &count, qint64 key);
    void recompute();
    void notifyCamera(bool sizeChanged, bool useChanged);

    QMutex m_mutex;
    IfFrame *m_picture = nullptr;
    int m_codec = 0;
    int m_index = 0;
    bool m_active = false;
    QNotify m_frameNotify;
    QNotify m_pictureNotify;
    QNotify m_activeNotify;
    QMediaBitrate m_rate;
    QVideoChannel *m_camera = nullptr;
    QSize m_wanted {0, 0};
    int m_firstCount = 0;
    int m_secondCount = 0;
    QHash<qint64, QSize> m_consumers;
};
