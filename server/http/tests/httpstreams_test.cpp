// The open-ended message, video and audio streams of the API.

#include "server/http/tests/httpfixture.h"

#include "framework/msg.h"
#include "media/ifchannels.h"
#include "media/videostream.h"
#include "messages/user_messages/usermessages.h"

#include "core/ifframe.h"

#include <QRegularExpression>

using namespace httptest;

namespace {

const QByteArray kStreamsAdmin = basic("admin", "admin:pass");
const QByteArray kStreamsOperator = basic("op", "op-pass");

// The X-timestamp values of the parts in the bytes.
QList<qint64> timestamps(const QByteArray &bytes)
{
    // The pattern includes the line end, so a number cut off at the end of the buffer is not taken
    // for a whole one. Latin-1 maps each byte to one character, which lets binary payload pass
    // without decoding errors.
    QList<qint64> values;
    const QRegularExpression pattern(QStringLiteral("X-timestamp: (\\d+)\r\n"));
    auto it = pattern.globalMatch(QString::fromLatin1(bytes));
    while (it.hasNext())
        values.append(it.next().captured(1).toLongLong());
    return values;
}

} // namespace

// Adds live channels to the server fixture. A test calls start() first, then serveVideo() or
// serveAudio(), because both need the running application; after that it pushes frames into the
// channel and reads the parts from a raw client.
class HttpStreamTest : public HttpServerTest
{
protected:
    void TearDown() override
    {
        // An observer exists only in tests that served its channel, hence the separate null
        // checks. Detaching goes through onCore, as attaching did, and comes before the observers
        // and channels are released.
        if (m_app) {
            onCore([&] {
                if (m_videoObserver)
                    m_videoObserver->detach();
                if (m_audioObserver)
                    m_audioObserver->detach();
            });
        }
        // The channels' frames go back to the application's allocator.
        m_videoObserver.reset();
        m_audioObserver.reset();
        m_video = nullptr;
        m_audio = nullptr;
        HttpServerTest::TearDown();
    }
    // The live video channel 0 of the owner with two streams, served.
    void serveVideo()
    {
        const QString path = QStringLiteral("video..live..0..tolmarc..0");
        ASSERT_TRUE(m_app->objectManager()->queryObject(
            path, IfVideoChannelService::kId, m_video.voidSlot()));
        // Two streams make the indexes 0 and 1 valid; the request for stream 2 below relies on
        // this to be the first one out of range.
        m_video->setStreamCount(2);
        m_videoObserver = std::make_unique<QObjectProxyObserver>(m_app->taskScheduler(), kOwner);
        onCore([&] { m_videoObserver->attach(m_video.get()); });
    }
    void serveAudio()
    {
        const QString path = QStringLiteral("audio..live..0..tolmarc..0");
        ASSERT_TRUE(m_app->objectManager()->queryObject(
            path, IfAudioChannelService::kId, m_audio.voidSlot()));
        m_audioObserver = std::make_unique<QObjectProxyObserver>(m_app->taskScheduler(), kOwner);
        onCore([&] { m_audioObserver->attach(m_audio.get()); });
    }
    QIfHolder<IfFrame> frame(int format, qint64 time, bool key, int size)
    {
        QIfHolder<IfFrame> f;
        // EXPECT is used because ASSERT returns without a value and so cannot stand in a function
        // that returns one.
        EXPECT_TRUE(m_app->frameAllocator()->allocate(size, f.slot()));
        f->setSize(size);
        // The constant fill makes the payload easy to find: a frame of size 10 appears as ten
        // letters f between the part's empty line and its closing line end.
        memset(f->data(), 'f', size_t(size));
        f->meta()->setFormat(format);
        f->meta()->setTime(time);
        f->meta()->setKey(key);
        f->meta()->setWidth(320);
        f->meta()->setHeight(240);
        return f;
    }
    // The result is a plain pointer that outlives the local holder, so m_video must stay set while
    // a test uses it. It is null if the object does not offer the channel interface.
    IfVideoStream *videoStream(int index)
    {
        QIfHolder<IfVideoChannel> channel = m_video.query<IfVideoChannel>();
        return channel ? channel->stream(index) : nullptr;
    }
    void publish()
    {
        // The lambda borrows the message by reference, so the holder has to live until onCore has
        // run it.
        auto message = qIoCreate<QUserImpersonate>(m_app->ioManager());
        onCore([&] { m_object->observer().publish(message.get()); });
    }

    QIfHolder<IfVideoChannelService> m_video;
    QIfHolder<IfAudioChannelService> m_audio;
    std::unique_ptr<QObjectProxyObserver> m_videoObserver;
    std::unique_ptr<QObjectProxyObserver> m_audioObserver;
};

TEST_F(HttpStreamTest, MonitorShowsTheObjectsMessages)
{
    start();
    RawClient monitor(m_port);
    monitor.send(RawClient::request("GET", "/api/monitor?object=object.test", kStreamsOperator));
    const auto head = monitor.read();
    ASSERT_TRUE(head.has_value());
    EXPECT_EQ(head->status, 200);
    EXPECT_EQ(head->header("Content-Type"), "multipart/x-mixed-replace; boundary=msgBoundary");
    // Without a length or chunked coding the reply has no announced end: it lasts until the
    // connection closes, and the client finds the parts by their boundary alone.
    EXPECT_TRUE(head->header("Content-Length").isEmpty());
    EXPECT_TRUE(head->header("Transfer-Encoding").isEmpty());

    // A stream of another type sees nothing of this one.
    RawClient filtered(m_port);
    filtered.send(
        RawClient::request("GET", "/api/NoSuchMessage?object=object.test", kStreamsOperator));
    // An unknown message type is no error. The stream opens with 200 and simply stays without
    // parts.
    ASSERT_EQ(filtered.read()->status, 200);

    ASSERT_TRUE(tolmarc::test::waitFor([&] {
        // Publishing again on each attempt keeps the test independent of whether the subscription
        // is already in place when the reply head arrives.
        publish();
        return monitor.readUntil("--msgBoundary\r\n", 200);
    }));
    EXPECT_TRUE(
        monitor.readUntil("Content-type: application/xml; charset=utf-8\r\nContent-length: "));
    // This comes after the monitor has received a message, so something was really published that
    // the other stream could have shown wrongly.
    EXPECT_FALSE(filtered.readUntil("--msgBoundary", 300));

    RawClient typed(m_port);
    // The type in the path matches the message that publish() sends, so this stream does deliver,
    // unlike the filtered one.
    typed.send(
        RawClient::request("GET", "/api/UserImpersonate?object=object.test", kStreamsOperator));
    ASSERT_EQ(typed.read()->status, 200);
    ASSERT_TRUE(tolmarc::test::waitFor([&] {
        publish();
        return typed.readUntil("--msgBoundary\r\n", 200);
    }));
}

TEST_F(HttpStreamTest, MonitorNeedsTheDevice)
{
    start();
    // The device is checked for the monitor and for a typed stream alike, each giving 403. An
    // object that does not exist gives 404 instead.
    EXPECT_EQ(
        call("GET", "/api/monitor?object=object.test&device=dvr1", kStreamsOperator)->status, 403);
    EXPECT_EQ(call("GET", "/api/UserImpersonate?object=object.test&device=dvr1", kStreamsOperator)
                  ->status,
        403);
    EXPECT_EQ(call("GET", "/api/monitor?object=object.nothing", kStreamsOperator)->status, 404);
}

TEST_F(HttpStreamTest, VideoPartsAndRequests)
{
    start();
    serveVideo();
    EXPECT_EQ(call("GET", "/api/video?channel=0&stream=4", kStreamsAdmin)->status, 400);
    // Stream 2 is the first index past the end and -1 the last one before the start; both are bad
    // arguments with 400, while a missing channel is 404.
    EXPECT_EQ(call("GET", "/api/video?channel=0&stream=2", kStreamsAdmin)->status, 400);
    EXPECT_EQ(call("GET", "/api/video?channel=0&stream=-1", kStreamsAdmin)->status, 400);
    EXPECT_EQ(call("GET", "/api/video?channel=5", kStreamsAdmin)->status, 404);
    // The operator's group holds live video of channel 0 only.
    EXPECT_EQ(call("GET", "/api/video?channel=1", kStreamsOperator)->status, 404);
    // The answer is 404, the same as for the absent channel 5, and not the 403 that the monitor
    // gives for a device.
    EXPECT_EQ(call("GET", "/api/video?channel=0&arch=1", kStreamsOperator)->status, 404);

    RawClient viewer(m_port);
    viewer.send(RawClient::request("GET", "/api/video?channel=0&stream=1", kStreamsOperator));
    const auto head = viewer.read();
    ASSERT_EQ(head->status, 200);
    EXPECT_EQ(head->header("Content-Type"), "multipart/x-mixed-replace; boundary=videoBoundary");
    IfVideoStream *stream = videoStream(1);
    ASSERT_NE(stream, nullptr);
    // The frames are pushed only once the consumer is registered, since the reply head alone does
    // not prove that anyone receives them yet.
    ASSERT_TRUE(tolmarc::test::waitFor([&] { return stream->hasSecondConsumers(); }));
    // The coded frames are all it sends: no consumer of pictures, so the
    // serving side decodes nothing for it.
    EXPECT_FALSE(stream->hasFirstConsumers());
    int width = 0;
    int height = 0;
    // With this viewer as the only consumer the stream reports 65535 for both sides, not the 320
    // by 240 that the frames carry.
    stream->size(&width, &height);
    EXPECT_EQ(width, 65535);
    EXPECT_EQ(height, 65535);

    // A frame of codec 3 is not written; MJPEG is.
    m_video->pushFrame(1, frame(3, 100, true, 10).get());
    m_video->pushFrame(1, frame(QMediaFormat::Mjpeg, 200, true, 10).get());
    ASSERT_TRUE(viewer.readUntil("fffff\r\n"));
    // The whole part is compared as one string, which fixes the order of the header lines as well
    // as their values. The length 10, the size and the time 200 come from the frame built above.
    EXPECT_TRUE(viewer.buffer().contains(
        "--videoBoundary\r\nContent-type: image/jpeg\r\nContent-length: 10\r\nX-type: 1\r\n"
        "X-width: 320\r\nX-height: 240\r\nX-timestamp: 200\r\nX-record: 0\r\nX-flags: 0\r\n\r\n"
        "ffffffffff\r\n"))
        << viewer.buffer().constData();
    EXPECT_EQ(timestamps(viewer.buffer()), (QList<qint64> {200}));

    // Closing the stream removes the consumer.
    viewer.socket().abort();
    EXPECT_TRUE(tolmarc::test::waitFor([&] { return !stream->hasSecondConsumers(); }));
}

TEST_F(HttpStreamTest, AStalledViewerLosesItsBacklogAtTheKeyFrame)
{
    start();
    serveVideo();
    RawClient viewer(m_port);
    // Qt stops reading from the system socket once 64 KiB are buffered. The TCP window then closes
    // and the data piles up on the server's side, which is the stall this test needs.
    viewer.socket().setReadBufferSize(64 * 1024);
    viewer.send(RawClient::request("GET", "/api/video?channel=0", kStreamsAdmin));
    ASSERT_EQ(viewer.read()->status, 200);
    IfVideoStream *stream = videoStream(0);
    ASSERT_TRUE(tolmarc::test::waitFor([&] { return stream->hasSecondConsumers(); }));

    // The viewer reads nothing while 60 large frames arrive, far more than
    // the sockets can hold; then a key frame much later than all of them.
    const int size = 1024 * 1024;
    // One key frame and 59 delta frames of 1 MiB each make 60 MiB, with times from 1000 to 1000 +
    // 40 * 59 = 3360.
    m_video->pushFrame(0, frame(QMediaFormat::H264, 1000, true, size).get());
    for (int i = 1; i < 60; ++i)
        m_video->pushFrame(0, frame(QMediaFormat::H264, 1000 + 40 * i, false, size).get());
    // The time is 1000 + 2400 + 5000 = 8400, which is 5040 after the last frame of the backlog.
    const qint64 key = 1000 + 40 * 60 + 5000;
    m_video->pushFrame(0, frame(QMediaFormat::H264, key, true, size).get());
    // The viewer reads again; small delta frames after the key frame carry
    // the queue out.
    viewer.socket().setReadBufferSize(0);
    qint64 next = key;
    ASSERT_TRUE(tolmarc::test::waitFor(
        [&] {
            // The small frames are timed 8440, 8480 and so on, after the key frame, and one more
            // is pushed on each attempt until the key frame shows up.
            next += 40;
            m_video->pushFrame(0, frame(QMediaFormat::H264, next, false, 16).get());
            // The result is ignored: this call only lets data come in for up to 100 ms, and the
            // search for the key frame's time in the whole buffer decides.
            viewer.readUntil("X-timestamp: " + QByteArray::number(key) + "\r\n", 100);
            return timestamps(viewer.buffer()).contains(key);
        },
        60000));
    const QList<qint64> seen = timestamps(viewer.buffer());
    // The count includes the small frames after the key frame, and still stays below the 60 large
    // ones that were pushed before it.
    EXPECT_LT(seen.size(), 60);
    const int keyAt = seen.indexOf(key);
    // The backlog queued before the key frame never came.
    EXPECT_FALSE(seen.contains(1000 + 40 * 59));
    // Parts ahead of the key frame are allowed, as some were already on their way when the viewer
    // stalled, but each must be older than 8400.
    for (int i = 0; i < keyAt; ++i)
        EXPECT_LT(seen.at(i), key);
}

TEST_F(HttpStreamTest, AudioPartsAndListeners)
{
    start();
    serveAudio();
    EXPECT_EQ(call("GET", "/api/audio?channel=3", kStreamsAdmin)->status, 404);
    {
        // The inner block matters: its end destroys the client and closes the connection, which
        // the check after the block waits for.
        RawClient listener(m_port);
        listener.send(RawClient::request("GET", "/api/audio?channel=0", kStreamsAdmin));
        const auto head = listener.read();
        ASSERT_EQ(head->status, 200);
        EXPECT_EQ(
            head->header("Content-Type"), "multipart/x-mixed-replace; boundary=audioBoundary");
        ASSERT_TRUE(tolmarc::test::waitFor([&] { return m_audio->hasFirstListeners(); }));
        // Eight bytes for four samples are two bytes per sample, which fits the 16-bit audio/L16
        // type expected below.
        QIfHolder<IfFrame> samples = frame(QMediaFormat::Pcm, 300, true, 8);
        samples->meta()->setSampleRate(8000);
        samples->meta()->setSampleCount(4);
        m_audio->pushFirstFrame(samples.get());
        ASSERT_TRUE(listener.readUntil("ffffffff\r\n"));
        EXPECT_TRUE(listener.buffer().contains(
            "--audioBoundary\r\nContent-type: audio/L16\r\nContent-length: 8\r\n"
            "X-frequency: 8000\r\nX-samples: 4\r\nX-timestamp: 300\r\n\r\nffffffff\r\n"))
            << listener.buffer().constData();
    }
    // The last listener gone stops the audio.
    EXPECT_TRUE(tolmarc::test::waitFor([&] { return !m_audio->hasFirstListeners(); }));
}

TEST_F(HttpStreamTest, AStreamingConnectionReadsNoMoreOfItsClient)
{
    start();
    RawClient monitor(m_port);
    monitor.send(RawClient::request("GET", "/api/monitor?object=object.test", kStreamsAdmin));
    ASSERT_EQ(monitor.read()->status, 200);
    // 32 MiB more from the client: the server takes a bounded part, the
    // rest stays with the client.
    const qint64 total = 32 * 1024 * 1024;
    // write() only queues the data in the client's socket object. bytesToWrite() then tells how
    // much the system has not yet accepted.
    monitor.socket().write(QByteArray(int(total), 'x'));
    qint64 left = monitor.socket().bytesToWrite();
    // The loop ends when a wait of up to one second moves nothing more, so it adapts to the size
    // of the system's socket buffers instead of assuming one.
    for (;;) {
        monitor.socket().waitForBytesWritten(1000);
        const qint64 now = monitor.socket().bytesToWrite();
        if (now == left)
            break;
        left = now;
    }
    // A server that went on reading would bring the rest down to zero. More than 16 MiB still
    // waiting shows that it has stopped.
    EXPECT_GT(left, total / 2);
    // The stream still works.
    ASSERT_TRUE(tolmarc::test::waitFor([&] {
        publish();
        return monitor.readUntil("--msgBoundary\r\n", 200);
    }));
}
