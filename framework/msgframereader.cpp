#include "framework/msgframereader.h"

#include "framework/ifmsgsocket.h"

#include <QtEndian>

#include <algorithm>
#include <cstring>

namespace {
// A buffer that held a large frame is given back once it is this much larger
// than what the stream needs now.
constexpr size_t kKeepCapacity = 4 * size_t(QMsgFrameReader::kReadSize);
// ... after this many reads in a row that needed far less.
constexpr int kSmallReadsBeforeShrink = 16;
} // namespace

QMsgFrameReader::QMsgFrameReader()
    : m_buffer(kReadSize)
    , m_maxLength(IfMsgSocket::kMaxFrameLength)
{ }

bool QMsgFrameReader::peekHeader(quint32 &type, quint32 &length) const
{
    if (m_end - m_begin < size_t(IfMsgSocket::kHeaderSize))
        return false;
    type = qFromLittleEndian<quint32>(m_buffer.data() + m_begin);
    length = qFromLittleEndian<quint32>(m_buffer.data() + m_begin + 4);
    return true;
}

QMsgFrameReader::Space QMsgFrameReader::prepare()
{
    const size_t held = m_end - m_begin;
    // How much of the current frame is still missing, when its header is here.
    size_t wanted = kReadSize;
    bool largeFrame = false;
    if (held >= size_t(IfMsgSocket::kHeaderSize)) {
        const quint32 length = qFromLittleEndian<quint32>(m_buffer.data() + m_begin + 4);
        const size_t total = size_t(IfMsgSocket::kHeaderSize) + length;
        largeFrame = total > size_t(kReadSize);
        if (total > held)
            wanted = std::max(wanted, std::min(total - held, std::max(held, size_t(kReadSize))));
    }

    if (m_begin > 0 && m_buffer.size() - m_end < wanted) {
        if (held > 0)
            std::memmove(m_buffer.data(), m_buffer.data() + m_begin, held);
        m_begin = 0;
        m_end = held;
    }
    // A stream of large frames keeps its buffer: it is given back only after
    // a run of reads that needed far less.
    const bool oversized
        = m_buffer.size() > kKeepCapacity && m_buffer.size() > 2 * (m_end + wanted);
    if (largeFrame)
        m_smallReads = 0;
    else if (oversized && m_smallReads < kSmallReadsBeforeShrink)
        ++m_smallReads;
    if (m_buffer.size() - m_end < wanted) {
        m_buffer.resize(m_end + wanted);
    } else if (oversized && m_smallReads >= kSmallReadsBeforeShrink) {
        m_buffer.resize(m_end + wanted);
        m_buffer.shrink_to_fit();
        m_smallReads = 0;
    }
    return {m_buffer.data() + m_end, m_buffer.size() - m_end};
}

void QMsgFrameReader::commit(size_t n)
{
    m_end = std::min(m_end + n, m_buffer.size());
}

void QMsgFrameReader::reset()
{
    m_begin = m_end = 0;
}
