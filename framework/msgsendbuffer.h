#pragma once

// The send buffer of a message socket: a ring that keeps written frames until
// they are sent, plus an overflow buffer that absorbs bursts while the ring
// drains. Every frame is stored contiguously, so it can be written in place
// after one reservation; the bytes from the read position that can go out in
// one piece form the current chunk.
//
// While the overflow buffer exists the ring still holds unsent bytes and every
// new byte goes to the overflow buffer; the bytes in the ring that the socket
// is sending are never moved or freed until they are consumed. Both buffers
// are capped at kMaxCapacity bytes. Not thread-safe: owned by one socket.

#include <QtGlobal>

#include <memory>

class QMsgSendBuffer
{
public:
    static constexpr qint32 kMaxCapacity = 4194304;

    explicit QMsgSendBuffer(qint32 ringCapacity = 65536);
    ~QMsgSendBuffer();
    QMsgSendBuffer(const QMsgSendBuffer &) = delete;
    QMsgSendBuffer &operator=(const QMsgSendBuffer &) = delete;

    // Room for n contiguous bytes, or null when the buffer cannot take them.
    // The bytes count once append(n) is called; another reserve before that
    // discards the reservation.
    char *reserve(qint32 n)
    {
        // Most frames of a burst land right after the previous one.
        if (n >= 0) {
            if (char *target = reserveInRing(n)) {
                m_reserved = Target::Ring;
                return target;
            }
        }
        return reserveElsewhere(n);
    }
    // The common case of reserve alone: n bytes right after the previous
    // frame in the ring, or null (then reserve decides). appendInRing(n)
    // makes them count.
    char *reserveInRing(qint32 n)
    {
        if (m_write > m_read && !m_overflow && m_ringCapacity - m_write >= n)
            return m_ring.get() + m_write;
        return nullptr;
    }
    void appendInRing(qint32 n)
    {
        m_reserved = Target::None;
        m_pending += n;
        m_write += n;
        m_chunk += n;
    }
    // Makes the n bytes of the last reservation part of the unsent data.
    void append(qint32 n)
    {
        const Target target = m_reserved;
        m_reserved = Target::None;
        if (target == Target::None || n <= 0)
            return;
        m_pending += n;
        if (target == Target::Overflow) {
            m_overflowWrite += n;
            return;
        }
        m_write += n;
        if (m_write >= m_read)
            m_chunk += n;
    }
    // The current chunk: chunkSize() bytes from chunkData().
    const char *chunkData() const { return m_ring.get() + m_read; }
    qint32 chunkSize() const { return m_chunk; }
    // k bytes of the chunk were sent (k <= chunkSize()).
    void consume(qint32 k);

    qint32 pending() const { return m_pending; }
    qint32 ringCapacity() const { return m_ringCapacity; }
    qint32 overflowCapacity() const { return m_overflowCapacity; }

private:
    enum class Target { None, Ring, Overflow };

    bool ringHoldsUnsent() const { return m_chunk > 0 || m_write < m_read; }
    char *reserveElsewhere(qint32 n);
    char *reserveOverflow(qint32 n);

    qint32 m_pending = 0;
    qint32 m_chunk = 0;

    std::unique_ptr<char[]> m_ring;
    qint32 m_ringCapacity = 0;
    qint32 m_read = 0;
    qint32 m_write = 0;

    std::unique_ptr<char[]> m_overflow; // unsent bytes always start at its begin
    qint32 m_overflowCapacity = 0;
    qint32 m_overflowWrite = 0;

    Target m_reserved = Target::None;
};
