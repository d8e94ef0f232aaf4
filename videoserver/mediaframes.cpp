/*
 * Builds and reads the fixed-layout frames of the login and of the proxy's status, and turns a
 * media frame of the video link into a core frame. The readers check the length before they touch
 * the bytes. makeCoreFrame() checks the recorder's values before it allocates, so a refused frame
 * costs nothing and leaves the caller's pointer as it was.
 */
#include "videoserver/mediaframes.h"

#include "messages/videolink_messages/videolinkmessages.h"

#include "core/ifframe.h"
#include "core/ifunknown.h"

#include <QStringList>

#include <QtEndian>

#include <cstring>

QByteArray makeVideoLoginFrame(const QString &login, const QString &password)
{
    using namespace QVideoServerFrames;
    QByteArray body(kVideoLoginSize, '\0');
    // Cut to 29 characters, so that at least one of the 30 zero bytes of the field stays as the
    // terminator. The byte at 60 stays 0 as well.
    const QByteArray l = login.toLatin1().left(kLoginFieldSize - 1);
    const QByteArray p = password.toLatin1().left(kLoginFieldSize - 1);
    std::memcpy(body.data(), l.constData(), size_t(l.size()));
    std::memcpy(body.data() + kLoginFieldSize, p.constData(), size_t(p.size()));
    return body;
}

bool isLoginAnswerAccepted(const char *data, qint32 length)
{
    using namespace QVideoServerFrames;
    // The status takes the bytes 28 to 31, so an answer under 32 bytes counts as not accepted.
    if (!data || length < kLoginStatusOffset + 4)
        return false;
    return qFromLittleEndian<qint32>(data + kLoginStatusOffset) == 0;
}

bool readProxyStatus(const char *data, qint32 length, QString *text, qint32 *code)
{
    using namespace QVideoServerFrames;
    if (!data || length != kStatusSize)
        return false;
    // Copied out: the frame's bytes need not be aligned for 16-bit units.
    char16_t units[127];
    std::memcpy(units, data, sizeof units);
    // The loop ends at 127 units, so a text without a terminator is read no further than the
    // array.
    int n = 0;
    while (n < 127 && units[n] != 0)
        ++n;
    if (text)
        *text = QString::fromUtf16(units, n);
    if (code)
        *code = qFromLittleEndian<qint32>(data + kStatusCodeOffset);
    return true;
}

namespace {

// The text lines that came with a picture (a POS terminal's receipt), as
// the frame's attachment 0.
class QVideoServerFrameText final : public IfFrameTextAttachment
{
    Q_IF_COUNTED

public:
    explicit QVideoServerFrameText(QStringList lines)
        : m_lines(std::move(lines))
    { }
    bool queryInterface(const QIfId &id, void **out) override
    {
        return qIfQueryCounted<IfFrameTextAttachment, IfUnknownObject>(this, id, out);
    }
    QStringList textLines() override { return m_lines; }

private:
    const QStringList m_lines;
};

} // namespace

bool makeCoreFrame(const QVideoLinkMediaFrame &frame, IfFrameAllocator *allocator, IfFrame **out)
{
    using namespace QVideoServerFrames;
    if (!allocator || !out || frame.payloadSize < 0)
        return false;
    if (frame.timeMs < 0 || frame.timeMs > kMaxFrameTimeMs)
        return false;
    // Sound has no size, so the sides are checked for pictures alone.
    if (!frame.isAudio()
        && (frame.width <= 0 || frame.height <= 0 || frame.width > kMaxPictureSide
            || frame.height > kMaxPictureSide))
        return false;
    QIfHolder<IfFrame> made;
    if (!allocator->allocate(frame.payloadSize, made.slot()) || !made)
        return false;
    // An empty payload is allowed and gives a frame of size 0; its pointer is then not used.
    if (frame.payloadSize > 0)
        std::memcpy(made->data(), frame.payload, size_t(frame.payloadSize));
    made->setSize(frame.payloadSize);
    IfFrameMeta *meta = made->meta();
    meta->setFormat(frame.codec);
    meta->setKey(frame.key());
    meta->setTime(frame.timeMs);
    if (frame.isAudio()) {
        meta->setSampleRate(frame.sampleRate);
        meta->setSampleCount(frame.sampleCount);
    } else {
        meta->setWidth(frame.width);
        meta->setHeight(frame.height);
        // The text "A\nB" becomes the two lines A and B; sound frames carry none.
        if (frame.textSize > 0 && frame.text) {
            const QStringList lines
                = QString::fromUtf8(frame.text, frame.textSize).split(QLatin1Char('\n'));
            QIfHolder<IfFrameTextAttachment> text(new QVideoServerFrameText(lines));
            meta->setAttachment(0, text.get());
        }
    }
    *out = made.take();
    return true;
}
