#pragma once

// Splits a received byte stream into frames (8-byte header: 32-bit
// little-endian type and body length, then the body). The socket reads
// straight into the space that prepare() offers and takes frames out with
// next(). The buffer grows with the data that has arrived, never with the
// length that a header announces, so a peer cannot make us allocate a large
// body it never sends. Not thread-safe: owned by one socket.

#include "framework/ifmsgsocket.h"

#include <QtEndian>
#include <QtGlobal>

#include <vector>

class QMsgFrameReader
{
public:
    enum class Result { Frame, NeedMore, Oversize };

    struct Frame
    {
        qint32 type = 0;
        qint32 length = 0;
        const char *data = nullptr; // null when length is 0; valid until the next prepare()
    };

    // At least this much space is offered to every read.
    static constexpr qint32 kReadSize = 65536;

    QMsgFrameReader();

    // Space to read into: at most maxBytes() bytes at data().
    struct Space
    {
        char *data;
        size_t size;
    };
    Space prepare();
    // n bytes were read into the space of the last prepare().
    void commit(size_t n);

    // Takes the next complete frame out. Oversize: the header's type or
    // length is beyond the limits (compared as unsigned values); the stream
    // cannot go on.
    Result next(Frame &frame)
    {
        const size_t held = m_end - m_begin;
        if (held < size_t(IfMsgSocket::kHeaderSize))
            return Result::NeedMore;
        const char *head = m_buffer.data() + m_begin;
        const quint32 type = qFromLittleEndian<quint32>(head);
        const quint32 length = qFromLittleEndian<quint32>(head + 4);
        if (type > IfMsgSocket::kMaxFrameType || length > m_maxLength)
            return Result::Oversize;
        if (held - size_t(IfMsgSocket::kHeaderSize) < length)
            return Result::NeedMore;
        frame.type = qint32(type);
        frame.length = qint32(length);
        frame.data = length > 0 ? head + IfMsgSocket::kHeaderSize : nullptr;
        m_begin += size_t(IfMsgSocket::kHeaderSize) + length;
        if (m_begin == m_end)
            m_begin = m_end = 0;
        return Result::Frame;
    }

    // The longest body next() accepts (IfMsgSocket::kMaxFrameLength at first).
    void setMaxLength(quint32 bytes) { m_maxLength = bytes; }
    quint32 maxLength() const { return m_maxLength; }
    // The header of the frame next() would take out; false before it arrived.
    bool peekHeader(quint32 &type, quint32 &length) const;

    // Bytes received and not yet taken out as frames.
    size_t buffered() const { return m_end - m_begin; }
    // Drops everything buffered.
    void reset();

private:
    std::vector<char> m_buffer;
    size_t m_begin = 0;
    size_t m_end = 0;
    quint32 m_maxLength;
    int m_smallReads = 0; // reads in a row that needed far less than the buffer
};
