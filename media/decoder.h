#pragma once

// The synchronous media objects that users hold. QDecoder follows a stream of
// compressed frames: it opens a backend decoder at a key frame, keeps it while
// codec and picture size stay the same, and closes it when they change or a
// raw picture, PCM block or status text passes (those come back unchanged).
// Nothing is decoded from a change of codec or size up to the next key frame.
// QEncoder encodes pictures and audio to its target codec, opening a backend
// encoder at the first frame, after setCodec and after every text frame.
//
// Ownership: the caller owns the object (deleteThis); it owns its backend
// decoder or encoder. Thread: one thread at a time.

#include "media/ifmediacodec.h"

struct IfMediaCodecFactory;

class QDecoder final : public IfMediaObject
{
public:
    QDecoder(IfMediaCodecFactory *factory, IfFrameAllocator *allocator);
    ~QDecoder() override;
    QDecoder(const QDecoder &) = delete;
    QDecoder &operator=(const QDecoder &) = delete;

    bool queryInterface(const QIfId &id, void **out) override;
    void deleteThis() override { delete this; }
    bool process(IfFrame *input, IfFrame **out) override;

    bool isOpen() const { return m_backend != nullptr; }
    int codec() const { return m_codec; }
    int width() const { return m_width; }
    int height() const { return m_height; }

private:
    void close();

    IfMediaObject *m_backend = nullptr;
    IfMediaCodecFactory *m_factory;
    IfFrameAllocator *m_allocator;
    int m_codec = 0;
    int m_width = 0;
    int m_height = 0;
};

class QEncoder final : public IfMediaObject
{
public:
    QEncoder(IfMediaCodecFactory *factory, IfFrameAllocator *allocator);
    ~QEncoder() override;
    QEncoder(const QEncoder &) = delete;
    QEncoder &operator=(const QEncoder &) = delete;

    bool queryInterface(const QIfId &id, void **out) override;
    void deleteThis() override { delete this; }
    bool process(IfFrame *input, IfFrame **out) override;

    // A new target reopens the backend encoder at the next frame.
    void setCodec(int codec);
    int codec() const { return m_codec; }
    bool isOpen() const { return m_open; }

private:
    bool m_open = false;
    IfMediaCodecFactory *m_factory;
    IfFrameAllocator *m_allocator;
    IfMediaObject *m_backend = nullptr;
    int m_codec = 0;
};
