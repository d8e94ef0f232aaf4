#pragma once

// The codec layer as its users and the codec backends see it.
//
// A backend (registered by a core plug-in with the codec factory) creates
// decoders and encoders for the codec numbers it supports. QDecoder and
// QEncoder, made by the factory, follow a stream of frames and open backend
// decoders or encoders as the codec, the picture size or the target codec
// changes; the asynchronous codecs run one of them behind a frame queue as a
// task on the CPU thread pool.
//
// Ownership: createDecoder/createEncoder results belong to the caller, who
// deletes them with deleteThis. process hands out one reference to its
// result. A backend stays registered until the factory's exit (or until its
// plug-in unregisters it, before its library is unloaded).

#include "core/iftask.h"

struct IfCallback;
struct IfFrame;
struct IfFrameAllocator;

// The media backend numbers of the option media.backend.
namespace QMediaBackend {
constexpr int Default = -1;
constexpr int LibAv = 0;
constexpr int Ipp = 1;
constexpr int MediaSdk = 2;
constexpr int Dxva20 = 3;
} // namespace QMediaBackend

struct IfMediaObject : IfUnknownDeleteable
{
    Q_IF_ID("{8A81FB3D-CB93-42BF-9B7D-5DA82E2EEAB3}")

    /** Slot 2: processes one frame; a result is handed out with one reference. */
    virtual bool process(IfFrame *input, IfFrame **out) = 0;

protected:
    /** Slot 3. */
    ~IfMediaObject() override = default;
};

// Counted; the IfTask id answers its task side.
struct IfMediaObjectAsync : IfUnknownObject
{
    Q_IF_ID("{B7CEDEF6-B64F-4408-A3B5-FE80A4A35BD6}")

    /** Slot 4: queues the frame; any thread. */
    virtual bool push(IfFrame *frame) = 0;
    /** Slot 5: drops every queued frame; any thread. */
    virtual void clear() = 0;

protected:
    /** Slot 6. */
    ~IfMediaObjectAsync() override = default;

public:
    /** Slot 7: called on the pool thread before each frame is processed. */
    virtual void beforeProcess() { }
};

struct IfMediaBackend
{
    /** Slot 0: a decoder for the codec, or null when not supported. */
    virtual IfMediaObject *createDecoder(int codec, IfFrameAllocator *allocator) = 0;
    /** Slot 1: an encoder to the codec, or null when not supported. */
    virtual IfMediaObject *createEncoder(int codec, IfFrameAllocator *allocator) = 0;
    /** Slot 2: the factory is done with the backend. */
    virtual void release() = 0;

protected:
    virtual ~IfMediaBackend() = default;
};

// An allocator argument that is null means the factory's own allocator.
struct IfMediaCodecFactory
{
    /** Slot 0: the backend of the selected number goes first, any other last. */
    virtual bool registerBackend(int number, IfMediaBackend *backend) = 0;
    /** Slot 1: a new asynchronous decoder with one reference; false only for a null out. */
    virtual bool createAsyncDecoder(
        IfMediaObjectAsync **out, IfCallback *observer, IfFrameAllocator *allocator)
        = 0;
    /** Slot 2: a new QDecoder, owned by the caller. */
    virtual IfMediaObject *createDecoder(IfFrameAllocator *allocator) = 0;
    /** Slot 3: the first backend decoder any backend makes, in list order; null when none. */
    virtual IfMediaObject *createBackendDecoder(int codec, IfFrameAllocator *allocator) = 0;
    /** Slot 4: a new asynchronous encoder to the codec; false only for a null out. */
    virtual bool createAsyncEncoder(
        IfMediaObjectAsync **out, IfCallback *observer, int codec, IfFrameAllocator *allocator)
        = 0;
    /** Slot 5: as slot 3 with the backends' encoders. */
    virtual IfMediaObject *createBackendEncoder(int codec, IfFrameAllocator *allocator) = 0;
    /** Slot 6. */
    virtual ~IfMediaCodecFactory() = default;
    /** Slot 7: a new QEncoder with target codec 0, owned by the caller. */
    virtual IfMediaObject *createEncoder(IfFrameAllocator *allocator) = 0;
    /** Slot 8: releases the backend and takes it out of the list; a plug-in
        calls it at its exit, before its library is unloaded. False when the
        backend is not registered. */
    virtual bool unregisterBackend(IfMediaBackend *backend) = 0;
};
