// The plug-in's recorder connection against a hostile recorder written from
// the stand-in's link description: it logs in anything and then sends, on
// the live stream the plug-in asks for, frames shorter than a media header
// as fast as the socket takes them. The plug-in's log holds a few lines, not
// one per frame, and the link is closed after a run of such frames.

#include "videoserver/logrepeats.h"
#include "videoserver/tests/standin.h"

#include "messages/videolink_messages/videolinkmessages.h"

#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtEndian>

#include <gtest/gtest.h>

#include <functional>

namespace hostilerecorder {

using namespace videoservertest;

QByteArray frameOf(qint32 type, const QByteArray &body)
{
    QByteArray out(8, Qt::Uninitialized);
    qToLittleEndian<qint32>(type, out.data());
    qToLittleEndian<qint32>(body.size(), out.data() + 4);
    return out + body;
}

// Both ports of a recorder; every login is let in, and the video link's
// StreamStart is answered, then handed to the attack.
class FakeRecorder
{
public:
    using Attack = std::function<void(QTcpSocket *, qint32 streamId)>;

    explicit FakeRecorder(Attack attack)
        : m_attack(std::move(attack))
    {
        for (int i = 0; i < 50 && !m_command.isListening(); ++i) {
            m_video.close();
            if (m_video.listen(QHostAddress::LocalHost, 0) && m_video.serverPort() < 65535)
                m_command.listen(QHostAddress::LocalHost, quint16(m_video.serverPort() + 1));
        }
        QObject::connect(&m_video, &QTcpServer::newConnection, [this] { take(&m_video, true); });
        QObject::connect(
            &m_command, &QTcpServer::newConnection, [this] { take(&m_command, false); });
    }
    int port() const { return m_command.isListening() ? m_video.serverPort() : 0; }
    int videoLinks() const { return m_videoLinks; }

private:
    void take(QTcpServer *server, bool video)
    {
        while (QTcpSocket *socket = server->nextPendingConnection()) {
            socket->setParent(&m_video);
            if (video)
                ++m_videoLinks;
            auto buffer = std::make_shared<QByteArray>();
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [=] {
                buffer->append(socket->readAll());
                while (buffer->size() >= 8) {
                    const qint32 type = qFromLittleEndian<qint32>(buffer->constData());
                    const qint32 length = qFromLittleEndian<qint32>(buffer->constData() + 4);
                    if (buffer->size() < 8 + length)
                        return;
                    const QByteArray body = buffer->mid(8, length);
                    buffer->remove(0, 8 + length);
                    if (type == 3 || type == 20) {
                        socket->write(frameOf(21, QByteArray(80, '\0')));
                    } else if (video && type == QVideoLinkFrameType::StreamStart) {
                        QVideoLinkStreamStart start;
                        decodeVideoLink(body.constData(), body.size(), start);
                        QVideoLinkReply reply;
                        reply.requestId = start.requestId;
                        reply.streamId = start.streamId;
                        reply.width = 320;
                        reply.height = 180;
                        reply.codec = 5;
                        socket->write(frameOf(QVideoLinkFrameType::Reply, encodeVideoLink(reply)));
                        m_attack(socket, start.streamId);
                    }
                }
            });
        }
    }

    Attack m_attack;
    QTcpServer m_video;
    QTcpServer m_command;
    int m_videoLinks = 0;
};

} // namespace hostilerecorder

using namespace hostilerecorder;

TEST(VideoServerHostileRecorder, AFloodOfUnreadableFramesGivesAFewLinesAndClosesTheLink)
{
    // Frames of 10 bytes, 200 at a time while the socket takes them.
    FakeRecorder recorder([](QTcpSocket *socket, qint32) {
        QByteArray burst;
        for (int i = 0; i < 200; ++i)
            burst += frameOf(QVideoLinkFrameType::Media, QByteArray(10, '\x7f'));
        const auto pump = [socket, burst] {
            if (socket->state() == QAbstractSocket::ConnectedState
                && socket->bytesToWrite() < 65536)
                socket->write(burst);
        };
        QObject::connect(socket, &QTcpSocket::bytesWritten, socket, pump);
        pump();
    });
    ASSERT_NE(recorder.port(), 0);
    Plugin plugin(recorder.port(), 1);
    ASSERT_TRUE(plugin.started()) << plugin.log().toStdString();
    // Closed after a run of them, and opened again after the back-off.
    ASSERT_TRUE(
        waitFor([&] { return plugin.logged("unreadable frames in a row; closing") >= 1; }, 20000))
        << plugin.log().toStdString();
    EXPECT_LE(plugin.logged("a media frame that cannot be read"), 4) << plugin.log().toStdString();
    EXPECT_TRUE(waitFor([&] { return recorder.videoLinks() >= 2; }, 20000));
}

// Key pictures whose own header claims more than 8192 pixels a side behind a
// media header of 640x360: the plug-in decodes none of them (nothing of that
// size is allocated), and a sane picture after them is shown.
TEST(VideoServerHostileRecorder, PicturesLargerThanTheirHeaderSaysAreNotDecoded)
{
    QProcess ffmpeg;
    ffmpeg.start("/usr/bin/ffmpeg",
        {"-v", "error", "-nostdin", "-f", "lavfi", "-i", "testsrc=size=160x120", "-frames:v", "1",
            "-f", "mjpeg", "-"});
    ASSERT_TRUE(ffmpeg.waitForFinished(30000));
    const QByteArray jpeg = ffmpeg.readAllStandardOutput();
    const int sof = jpeg.indexOf(QByteArray("\xFF\xC0", 2));
    ASSERT_GT(sof, 0);
    QByteArray huge = jpeg;
    qToBigEndian<quint16>(16, huge.data() + sof + 5);
    qToBigEndian<quint16>(8200, huge.data() + sof + 7);
    std::vector<QTcpSocket *> links;
    qint32 stream = 0;
    FakeRecorder recorder([&](QTcpSocket *socket, qint32 streamId) {
        links.push_back(socket);
        stream = streamId;
    });
    ASSERT_NE(recorder.port(), 0);
    Plugin plugin(recorder.port(), 1);
    ASSERT_TRUE(plugin.started()) << plugin.log().toStdString();
    ASSERT_TRUE(waitFor([&] { return !links.empty(); }, 20000)) << plugin.log().toStdString();
    const auto send = [&](const QByteArray &picture, int count) {
        for (int i = 0; i < count; ++i) {
            QVideoLinkMediaFrame frame;
            frame.streamId = stream;
            frame.codec = 2;
            frame.flags = QVideoLinkMediaFrame::kKey;
            frame.timeMs = 1767222000000LL + i * 40;
            frame.width = 640;
            frame.height = 360;
            frame.payload = picture.constData();
            frame.payloadSize = picture.size();
            links.back()->write(
                frameOf(QVideoLinkFrameType::Media, writeVideoLinkMediaFrame(frame)));
        }
    };
    send(huge, 20);
    EXPECT_FALSE(waitFor([&] { return !plugin.picture(0).isEmpty(); }, 3000))
        << "a picture of 8200x16 was decoded";
    send(jpeg, 5);
    EXPECT_TRUE(waitFor([&] { return !plugin.picture(0).isEmpty(); }, 10000));
}

TEST(VideoServerHostileRecorder, RepeatedLinesAreSummedUpOncePerInterval)
{
    QLogRepeats repeats(5000);
    EXPECT_EQ(repeats.note("bad", "bad 1", 1000), "bad 1");
    EXPECT_EQ(repeats.note("other", "other 1", 1000), "other 1") << "kinds count apart";
    for (int i = 0; i < 99; ++i)
        EXPECT_TRUE(repeats.note("bad", "bad n", 1001 + i).isEmpty());
    EXPECT_EQ(repeats.note("bad", "bad 2", 6000), "bad 2 (99 more like it)");
    EXPECT_EQ(repeats.note("bad", "bad 3", 12000), "bad 3") << "nothing left out since";
    EXPECT_TRUE(repeats.note("bad", "bad 4", 12001).isEmpty());
    EXPECT_EQ(repeats.note("bad", "bad 5", 100), "bad 5 (1 more like it)") << "a clock gone back";
    EXPECT_TRUE(repeats.note("bad", "bad 6", 101).isEmpty());
    EXPECT_EQ(repeats.flush(), QStringList {"1 more: bad"});
    EXPECT_EQ(repeats.note("bad", "bad 7", 102), "bad 7") << "counts forgotten";
}
