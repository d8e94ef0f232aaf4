// The plug-in's checks of what a recorder sends before anything is used:
// the login answer, the proxy's status frame and the media frame that becomes
// a core frame (pictures up to 8192 a side).

#include "videoserver/mediaframes.h"

#include "messages/videolink_messages/videolinkmessages.h"

#include "media/mediaappmodule.h"

#include "core/app.h"
#include "core/ifapp.h"
#include "core/ifframe.h"
#include "tests/support/appfixture.h"

#include <QtEndian>

#include <cstring>

#include <gtest/gtest.h>

#include <limits>

using namespace tolmarc::test;

// Feeds hand-built byte buffers and frame structs to the checks, with no recorder or socket
// involved. The first test covers the fixed layouts of the login answer, the proxy status and the
// login frame, each probed at the exact length or offset where the result changes. The second
// fills one media frame, alters a few fields at a time and looks at the core frame made from it,
// so values set earlier carry over into the later steps.
TEST(VideoServerFrames, LoginAnswersAndProxyStatusesAreReadOnlyWhenWhole)
{
    QByteArray accepted(80, '\0');
    EXPECT_TRUE(isLoginAnswerAccepted(accepted.constData(), accepted.size()));
    QByteArray refused = accepted;
    // The status is a little-endian 32-bit number at bytes 28 to 31, and anything but zero here is
    // a refusal. The shortest answer that holds it is therefore 32 bytes.
    qToLittleEndian<qint32>(1, refused.data() + 28);
    EXPECT_FALSE(isLoginAnswerAccepted(refused.constData(), refused.size()));
    // Too short to hold the status: a refusal.
    EXPECT_FALSE(isLoginAnswerAccepted(accepted.constData(), 31));
    EXPECT_FALSE(isLoginAnswerAccepted(nullptr, 0));

    QByteArray status(276, '\0');
    const QString text = QStringLiteral("Access denied!");
    // The text is UTF-16, two bytes a character, so these 14 characters fill 28 bytes and the
    // zeros after them end the string.
    std::memcpy(status.data(), text.utf16(), size_t(text.size()) * 2);
    qToLittleEndian<qint32>(4, status.data() + 256);
    QString read;
    qint32 code = 0;
    ASSERT_TRUE(readProxyStatus(status.constData(), status.size(), &read, &code));
    EXPECT_EQ(read, text);
    EXPECT_EQ(code, 4);
    // One byte short is refused although the text and the code at 256 to 259 are both there: the
    // frame counts only at its full 276 bytes.
    EXPECT_FALSE(readProxyStatus(status.constData(), 275, &read, &code));

    const QByteArray login = makeVideoLoginFrame(QString(40, 'a'), QStringLiteral("pw"));
    ASSERT_EQ(login.size(), 61);
    // At most 29 characters and a zero.
    EXPECT_EQ(login.indexOf('\0'), 29);
    // The login field takes 30 bytes whatever the name's length, so the password starts at byte
    // 30.
    EXPECT_EQ(login.mid(30, 2), "pw");
}

TEST(VideoServerFrames, MediaFramesBecomeCoreFramesWithinThePictureLimit)
{
    AppFixture fixture({qMediaAppModule()});
    QApp &app = fixture.build();
    const QByteArray payload(1000, 'x');
    QVideoLinkMediaFrame frame;
    frame.codec = 5;
    frame.flags = QVideoLinkMediaFrame::kKey;
    frame.timeMs = 1767222000000LL;
    // The frame only points at the payload, which has to outlive every call below.
    frame.payload = payload.constData();
    frame.payloadSize = payload.size();
    struct Case
    {
        int width;
        int height;
        bool taken;
    };
    // Each side is checked by itself: 8192 is the last size taken, 8193 is refused in either
    // place, and so is a width of zero.
    for (const Case c : {Case {1920, 1080, true}, Case {8192, 8192, true}, Case {8193, 100, false},
             Case {100, 8193, false}, Case {0, 100, false}}) {
        frame.width = c.width;
        frame.height = c.height;
        QIfHolder<IfFrame> made;
        EXPECT_EQ(makeCoreFrame(frame, app.frameAllocator(), made.slot()), c.taken)
            << c.width << "x" << c.height;
        if (!c.taken)
            continue;
        ASSERT_TRUE(made);
        EXPECT_EQ(made->size(), payload.size());
        EXPECT_EQ(made->meta()->format(), 5);
        EXPECT_TRUE(made->meta()->key());
        EXPECT_EQ(made->meta()->time(), frame.timeMs);
        EXPECT_EQ(made->meta()->width(), c.width);
    }
    // A time outside 1970 to the year 9999 is refused before anything is made.
    frame.width = 640;
    frame.height = 360;
    for (const qint64 time : {qint64(-1), std::numeric_limits<qint64>::min(),
             std::numeric_limits<qint64>::max(), QVideoServerFrames::kMaxFrameTimeMs + 1}) {
        frame.timeMs = time;
        QIfHolder<IfFrame> made;
        EXPECT_FALSE(makeCoreFrame(frame, app.frameAllocator(), made.slot())) << time;
        EXPECT_FALSE(made);
    }
    // Both ends of the range are themselves valid.
    for (const qint64 time : {qint64(0), QVideoServerFrames::kMaxFrameTimeMs}) {
        frame.timeMs = time;
        QIfHolder<IfFrame> made;
        EXPECT_TRUE(makeCoreFrame(frame, app.frameAllocator(), made.slot())) << time;
    }
    // Text lines become the frame's text attachment, which the POS layer
    // draws.
    const QByteArray text("RECEIPT #7\nITEM Tea  2.50");
    frame.width = 640;
    frame.height = 360;
    frame.text = text.constData();
    frame.textSize = text.size();
    QIfHolder<IfFrame> withText;
    ASSERT_TRUE(makeCoreFrame(frame, app.frameAllocator(), withText.slot()));
    QIfHolder<IfFrameTextAttachment> attached;
    ASSERT_TRUE(withText->meta()->queryAttachment(
        0, IfFrameTextAttachment::kId, reinterpret_cast<void **>(attached.slot())));
    // The text is split at the line feed, and the two spaces inside the second line are kept.
    EXPECT_EQ(attached->textLines(),
        QStringList({QStringLiteral("RECEIPT #7"), QStringLiteral("ITEM Tea  2.50")}));
    frame.text = nullptr;
    frame.textSize = 0;
    // Sound keeps its rate and count.
    frame.codec = -60;
    // No picture size is needed here, though a zero width was refused for codec 5 above. The 500
    // samples match the 1000-byte payload at two bytes each.
    frame.width = frame.height = 0;
    frame.sampleRate = 8000;
    frame.sampleCount = 500;
    QIfHolder<IfFrame> sound;
    ASSERT_TRUE(makeCoreFrame(frame, app.frameAllocator(), sound.slot()));
    EXPECT_EQ(sound->meta()->sampleRate(), 8000);
    EXPECT_EQ(sound->meta()->sampleCount(), 500);
}
