/*
 * Handles what the inline fast path of the header cannot: it finds contiguous room at the ring's
 * tail, then at its begin after a wrap, then in the overflow buffer, or in a larger ring when
 * nothing is unsent. The reservation only records its target in m_reserved; append() later counts
 * the bytes there. As the chunk is sent, consume() moves on to the wrapped bytes or turns the
 * overflow buffer into the ring, so bytes leave in the order they were written.
 */
#include "framework/msgsendbuffer.h"

#include <algorithm>
#include <cstring>
#include <utility>

QMsgSendBuffer::QMsgSendBuffer(qint32 ringCapacity)
    : m_ring(new char[std::max(ringCapacity, 1)])
    , m_ringCapacity(std::max(ringCapacity, 1))
{ }

QMsgSendBuffer::~QMsgSendBuffer() = default;

char *QMsgSendBuffer::reserveElsewhere(qint32 n)
{
    m_reserved = Target::None;
    if (n < 0)
        return nullptr;

    qint32 freeStretch = 0;
    if (!m_overflow) {
        if (m_write < m_read)
            freeStretch = m_read - m_write;
        else
            freeStretch = std::max(m_ringCapacity - m_write, m_read);
    }

    if (freeStretch >= n) {
        if (m_read == m_write) {
            m_read = m_write = 0;
            m_reserved = Target::Ring;
            return m_ring.get();
        }
        if (m_write > m_read) {
            if (m_ringCapacity - m_write >= n) {
                m_reserved = Target::Ring;
                return m_ring.get() + m_write;
            }
            // Wrap to the begin, keeping at least one byte free before the
            // read position so that equal positions still mean "empty".
            if (n < m_read) {
                m_write = 0;
                m_reserved = Target::Ring;
                return m_ring.get();
            }
        } else if (m_write + n < m_read) {
            m_reserved = Target::Ring;
            return m_ring.get() + m_write;
        }
    }

    if (ringHoldsUnsent())
        return reserveOverflow(n);

    // Nothing unsent: start over with a larger ring.
    const qint64 capacity = std::min<qint64>(2 * (qint64(n) + m_ringCapacity), kMaxCapacity);
    // The ring is empty here, so nothing needs copying. With n = 100000 and a ring of 65536 the
    // new capacity is 331072.
    m_overflow.reset();
    m_overflowCapacity = m_overflowWrite = 0;
    m_ring.reset(new char[capacity]);
    m_ringCapacity = qint32(capacity);
    m_read = m_write = 0;
    m_chunk = 0;
    if (n > m_ringCapacity)
        return nullptr;
    m_reserved = Target::Ring;
    return m_ring.get();
}

char *QMsgSendBuffer::reserveOverflow(qint32 n)
{
    if (m_overflow && m_overflowCapacity - m_overflowWrite > n) {
        m_reserved = Target::Overflow;
        return m_overflow.get() + m_overflowWrite;
    }
    // A refusal here or below changes neither buffer, so the queued bytes can still be sent.
    if (m_overflowCapacity >= kMaxCapacity)
        return nullptr;

    const bool first = !m_overflow;
    const qint64 grown
        = first ? 2 * (qint64(n) + m_ringCapacity) : 2 * (qint64(m_overflowCapacity) + n);
    const qint32 capacity = qint32(std::min<qint64>(grown, kMaxCapacity));
    // The bytes written at the ring's begin after a wrap go out after the rest
    // of the ring, so they move over first.
    const qint32 moved = first && m_write < m_read ? m_write : 0;
    if (qint64(m_overflowWrite) + moved + n > capacity)
        return nullptr;

    std::unique_ptr<char[]> fresh(new char[capacity]);
    if (m_overflowWrite > 0)
        std::memcpy(fresh.get(), m_overflow.get(), size_t(m_overflowWrite));
    if (moved > 0) {
        std::memcpy(fresh.get() + m_overflowWrite, m_ring.get(), size_t(moved));
        m_overflowWrite += moved;
        // The ring now ends where its chunk ends and no longer counts as wrapped; otherwise the
        // moved bytes would be sent twice.
        m_write = m_read + m_chunk;
    }
    m_overflow = std::move(fresh);
    m_overflowCapacity = capacity;
    m_reserved = Target::Overflow;
    return m_overflow.get() + m_overflowWrite;
}

void QMsgSendBuffer::consume(qint32 k)
{
    k = std::clamp(k, 0, m_chunk);
    m_chunk -= k;
    m_pending -= k;
    m_read += k;
    if (m_chunk > 0)
        return;
    if (m_overflow) {
        // The old ring is fully consumed and is freed here, so earlier chunkData() pointers become
        // invalid.
        m_ring = std::move(m_overflow);
        m_ringCapacity = m_overflowCapacity;
        m_read = 0;
        m_write = m_chunk = m_overflowWrite;
        m_overflowCapacity = m_overflowWrite = 0;
    } else if (m_write < m_read) {
        // With read at 80, a chunk of 15 and 20 wrapped bytes, consuming 15 leads here and the
        // next chunk is those 20 bytes.
        m_read = 0;
        m_chunk = m_write;
    }
}
