// Arbitrary bytes as a received TCP stream: split into reads of varying size,
// cut into frames by the frame reader, and every frame handed to a command
// socket as its message socket would, with a registry that knows one command
// and one message type and an observer that answers every command at once.
// Nothing may crash; every frame the command socket writes back must be one
// that fits the send limit, and a stream cut into other read sizes must give
// the same frames.
#include "framework/cmdsocket.h"
#include "framework/iotype.h"
#include "framework/msgframereader.h"

#include "core/iomanager.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace fuzzframes {

struct QFuzzReq
{
    qint32 value = 0;
    QString text;
};
Q_IO_RECORD(QFuzzReq, "test_messages", Q_IO_FIELD(value), Q_IO_FIELD(text))

struct QFuzzRes
{
    QStringList lines;
};
Q_IO_RECORD(QFuzzRes, "test_messages", Q_IO_FIELD(lines))

Q_IO_COMMAND(
    QFuzzCmd, IfFuzzCmd, "FuzzCmd", QFuzzReq, QFuzzRes, "{B6E0F7A1-3C2D-4E5F-8A9B-0C1D2E3F4A5B}")
Q_IO_MESSAGE(QFuzzMsg, IfFuzzMsg, "FuzzMsg", QFuzzReq, "{C7F1A8B2-4D3E-4F60-9BAC-1D2E3F4A5B6C}")

Q_IO_DEFINE_TYPE(QFuzzCmd)
Q_IO_DEFINE_TYPE(QFuzzMsg)

[[noreturn]] void fail(const char *what)
{
    std::fprintf(stderr, "frame stream: %s\n", what);
    std::abort();
}

// Runs every task at once on the calling thread; delayed tasks are dropped
// (the time-out check is not part of parsing).
class InlineScheduler : public IfTaskScheduler
{
public:
    bool queryInterface(const QIfId &id, void **out) override
    {
        return qIfQueryOwned<IfUnknownInterface, IfTaskScheduler>(this, id, out);
    }
    bool isConcurrent() override { return false; }
    bool execute(IfTask *task) override { return post(task); }
    bool post(IfTask *task) override
    {
        QIfHolder<IfTask> hold(task);
        task->run();
        return true;
    }
    bool postDelayed(int, IfTask *) override { return true; }
};

// Stands in for the TCP connection: keeps what is written.
class CaptureSocket : public IfMsgSocket
{
    Q_IF_COUNTED
public:
    bool queryInterface(const QIfId &id, void **out) override
    {
        return qIfQueryCounted<IfMsgSocket, IfUnknownObject>(this, id, out);
    }
    qint32 id() override { return m_id; }
    qint32 state() override { return Connected; }
    QString errorString() override { return QString(); }
    QString peerAddress() override { return QStringLiteral("127.0.0.1"); }
    quint16 peerPort() override { return 1; }
    void setObserver(IfMsgSocketObserver *, qint32 id) override { m_id = id; }
    void setSendBufferSize(qint32) override { }
    void setReceiveBufferSize(qint32) override { }
    bool write(qint32 type, const char *, qint32 length) override
    {
        if (length < 0 || qint64(length) + kHeaderSize > kMaxSendFrame)
            fail("a written frame exceeds the send limit");
        if (type < IfCmdSocket::MessageFrame || type > IfCmdSocket::AckFrame)
            fail("the command socket wrote a foreign frame type");
        ++writes;
        return true;
    }
    void connectTo(const QByteArray &, qint32) override { }
    void setReadEnabled(bool) override { }
    void setWriteBufferObserver(IfWriteBufferObserver *) override { }
    void shutdown() override { }
    void close() override { }
    void setReceiveLimit(quint32) override { }

    int writes = 0;

private:
    qint32 m_id = 1;
};

class Answerer : public IfCmdSocketObserver
{
public:
    void onCommand(qint32, const QString &, IfCmd *command) override
    {
        qCmdResponse<QFuzzCmd>(command)->lines << qCmdRequest<QFuzzCmd>(command)->text;
        command->setResult(true);
    }
    void onFrame(qint32, qint32, const char *, qint32) override { }
    void onMessage(qint32, const QString &, IfMsg *) override { }
    void onStateChanged(qint32, qint32) override { }
};

struct Parsed
{
    qint32 type;
    QByteArray body;
};

// Cuts the stream with read sizes drawn from step; stops at an oversize header.
std::vector<Parsed> cut(const uint8_t *data, size_t size, size_t step, QCmdSocket *socket)
{
    std::vector<Parsed> frames;
    QMsgFrameReader reader;
    size_t offset = 0;
    while (offset < size) {
        QMsgFrameReader::Space space = reader.prepare();
        const size_t n = std::min({space.size, size - offset, step});
        std::memcpy(space.data, data + offset, n);
        reader.commit(n);
        offset += n;
        QMsgFrameReader::Frame frame;
        for (;;) {
            const QMsgFrameReader::Result result = reader.next(frame);
            if (result == QMsgFrameReader::Result::Oversize)
                return frames;
            if (result == QMsgFrameReader::Result::NeedMore)
                break;
            if ((frame.length == 0) != (frame.data == nullptr))
                fail("a frame body pointer does not match its length");
            frames.push_back(
                {frame.type, frame.data ? QByteArray(frame.data, frame.length) : QByteArray()});
            if (socket)
                socket->onData(1, frame.type, frame.data, frame.length);
        }
    }
    return frames;
}

} // namespace fuzzframes

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace fuzzframes;
    static QIoManager registry;
    static InlineScheduler scheduler;
    static bool registered = false;
    if (!registered) {
        qIoRegisterType<QFuzzCmd>(&registry);
        qIoRegisterType<QFuzzMsg>(&registry);
        registered = true;
    }
    if (size == 0)
        return 0;
    const size_t step = 1 + data[0] % 64;
    QIfHolder<CaptureSocket> capture(new CaptureSocket);
    Answerer answerer;
    std::vector<Parsed> first;
    {
        QIfHolder<QCmdSocket> socket(
            new QCmdSocket(nullptr, &registry, capture.get(), &scheduler, &answerer));
        first = cut(data + 1, size - 1, step, socket.get());
        if (socket->trackedCount() != 0)
            fail("an answered command stayed tracked");
    }
    const std::vector<Parsed> whole = cut(data + 1, size - 1, size, nullptr);
    if (whole.size() != first.size())
        fail("read sizes changed the frames");
    for (size_t i = 0; i < whole.size(); ++i)
        if (whole[i].type != first[i].type || whole[i].body != first[i].body)
            fail("read sizes changed a frame");
    return 0;
}
