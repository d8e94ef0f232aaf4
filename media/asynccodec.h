#pragma once

// Asynchronous codecs: a QDecoder or QEncoder behind a frame queue, run as a
// task on the CPU thread pool. At most one run of a codec is queued or
// running at any time; frames are processed in queue order, and every frame
// the queue did not drop as stale produces exactly one observer call, with
// the result frame or null when nothing came out. The observer runs on a
// pool thread, without the codec's lock, and may push again.
//
// Ownership: counted (the caller gets the first reference); the pool holds a
// reference while a run is queued or running. Owns its queue and codec,
// keeps a reference to the observer. push and clear from any thread.

#include "core/framequeue.h"
#include "media/ifmediacodec.h"

#include <QMutex>

class QEncoder;

class QAsyncCodec : public IfMediaObjectAsync, public IfTask
{
    Q_IF_COUNTED
public:
    QAsyncCodec(const QAsyncCodec &) = delete;
    QAsyncCodec &operator=(const QAsyncCodec &) = delete;

    // Answers IfUnknownObject and IfMediaObjectAsync with the codec face,
    // IfTask with the task face.
    bool queryInterface(const QIfId &id, void **out) override;
    bool push(IfFrame *frame) override;
    void clear() override;
    void run() override;

    bool isScheduled();
    int queued();
    IfMediaObject *codec() const { return m_codec; }

protected:
    // codec is owned; observer may be null.
    QAsyncCodec(
        IfTaskQueue *pool, IfFrameAllocator *allocator, IfMediaObject *codec, IfCallback *observer);
    ~QAsyncCodec() override;

private:
    QFrameQueue m_queue;
    IfTaskQueue *m_pool;
    IfFrameAllocator *m_allocator;
    IfMediaObject *m_codec;
    QIfHolder<IfCallback> m_observer;
    QMutex m_mutex;
    bool m_scheduled = false;
};

class QAsyncDecoder final : public QAsyncCodec
{
public:
    QAsyncDecoder(IfTaskQueue *pool, IfFrameAllocator *allocator, IfMediaObject *decoder,
        IfCallback *observer)
        : QAsyncCodec(pool, allocator, decoder, observer)
    { }
};

class QAsyncEncoder final : public QAsyncCodec
{
public:
    QAsyncEncoder(IfTaskQueue *pool, IfFrameAllocator *allocator, QEncoder *encoder, int codec,
        IfCallback *observer);
    QEncoder *encoder() const { return m_encoder; }
    int targetCodec() const { return m_targetCodec; }

private:
    QEncoder *m_encoder;
    int m_targetCodec;
};
