#pragma once

// Test fixtures for the network code: an I/O service on a thread of its own,
// a recording socket observer, a Python peer process, and the command and
// message types the command peers know.

#include "framework/ifmsgsocket.h"
#include "framework/ifnetworkserver.h"
#include "framework/iotype.h"
#include "framework/networkscheduler.h"
#include "tests/support/runon.h"

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace nettest {

// Runs an I/O service on its own thread; run() executes a function there and
// returns its result, as the network thread's owners do. scheduler() is a
// network scheduler on that thread.
class IoThread
{
public:
    IoThread()
        : m_guard(boost::asio::make_work_guard(m_io))
        , m_scheduler(m_io)
        , m_thread([this] { m_io.run(); })
    { }
    ~IoThread()
    {
        m_scheduler.stop();
        m_guard.reset();
        m_io.stop();
        m_thread.join();
    }

    boost::asio::io_context &io() { return m_io; }
    QNetworkScheduler *scheduler() { return &m_scheduler; }

    template <class F> auto run(F f) -> decltype(f())
    {
        return tolmarc::test::runOn(&m_scheduler, std::move(f));
    }

private:
    boost::asio::io_context m_io;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> m_guard;
    QNetworkScheduler m_scheduler;
    std::thread m_thread;
};

struct Frame
{
    qint32 socketId;
    qint32 type;
    QByteArray body;
};

// Records what a message socket reports; readable from any thread.
class RecordingObserver : public IfMsgSocketObserver, public IfWriteBufferObserver
{
public:
    void onData(qint32 socketId, qint32 type, const char *data, qint32 length) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_frames.push_back({socketId, type, data ? QByteArray(data, length) : QByteArray()});
        m_nullBodies += data == nullptr;
        if (onFrame)
            onFrame(socketId, type, length);
    }
    void onStateChanged(qint32 socketId, qint32 state) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_states.push_back(state);
        m_stateIds.push_back(socketId);
    }
    void onWriteBufferFull(qint32) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bufferEvents.push_back("full");
    }
    void onWriteBufferEmpty(qint32) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bufferEvents.push_back("empty");
    }

    std::vector<Frame> frames() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_frames;
    }
    size_t frameCount() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_frames.size();
    }
    std::vector<qint32> states() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_states;
    }
    std::vector<qint32> stateIds() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_stateIds;
    }
    bool hasState(qint32 state) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (qint32 s : m_states)
            if (s == state)
                return true;
        return false;
    }
    std::vector<std::string> bufferEvents() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_bufferEvents;
    }
    int nullBodies() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_nullBodies;
    }

    // Called on the network thread after each frame, with the lock held.
    std::function<void(qint32, qint32, qint32)> onFrame;

private:
    mutable std::mutex m_mutex;
    std::vector<Frame> m_frames;
    std::vector<qint32> m_states;
    std::vector<qint32> m_stateIds;
    std::vector<std::string> m_bufferEvents;
    int m_nullBodies = 0;
};

// Records what a message server reports and keeps every socket it hands over.
class RecordingServerObserver : public IfMsgServerObserver
{
public:
    ~RecordingServerObserver() override
    {
        for (IfMsgSocket *s : m_sockets)
            s->release();
    }
    void onNewConnection(qint32, IfMsgSocket *socket) override
    {
        socket->addRef();
        std::lock_guard<std::mutex> lock(m_mutex);
        m_sockets.push_back(socket);
        m_socketStates.push_back(socket->state());
    }
    void onStateChanged(qint32, qint32 state) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_states.push_back(state);
    }
    std::vector<qint32> states() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_states;
    }
    std::vector<IfMsgSocket *> sockets() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_sockets;
    }
    std::vector<qint32> socketStates() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_socketStates;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<IfMsgSocket *> m_sockets;
    std::vector<qint32> m_states;
    std::vector<qint32> m_socketStates;
};

// The Python frame peer of tests/peers (written from the wire description).
// Its first line of output is "port N" in server mode; later lines report what
// it saw.
class Peer
{
public:
    explicit Peer(const QStringList &arguments, const char *script = "framepeer.py");
    ~Peer();
    // Listening modes ("server", "recorder", "proxy"): the port it listens
    // on, or 0 when it did not start.
    quint16 port() const { return m_port; }
    // Waits for the process to end; its exit code, or -1 on a time-out.
    int finish(int timeoutMs = 20000);
    // Every output line so far.
    QStringList lines();
    bool waitForLine(const QString &prefix, int timeoutMs = 10000);
    QString errors();
    // Writes a line to the peer's standard input (its control lines).
    bool writeLine(const QByteArray &line);

private:
    QProcess m_process;
    QByteArray m_output;
    quint16 m_port = 0;
};

// Runs body on a thread of its own and tells whether it returned within the
// time. A body that hangs would hang the test program, so it ends the program
// with a message instead.
bool returnsWithin(int timeoutMs, std::function<void()> body);

QByteArray frameBytes(qint32 type, const QByteArray &body);
// The CRC-32 of zlib and Python's zlib.crc32.
quint32 crc32(const QByteArray &bytes);

// The types of tests/peers/cmdpeer.py and recorderpeer.py.
struct QAddOneReq
{
    qint32 value = 0;
    QString text;
};
Q_IO_RECORD(QAddOneReq, "test_messages", Q_IO_FIELD(value), Q_IO_FIELD(text))

struct QAddOneRes
{
    qint32 value = 0;
    QString text;
};
Q_IO_RECORD(QAddOneRes, "test_messages", Q_IO_FIELD(value), Q_IO_FIELD(text))

struct QNoteData
{
    QString text;
};
Q_IO_RECORD(QNoteData, "test_messages", Q_IO_FIELD(text))

Q_IO_COMMAND(
    QAddOne, IfAddOne, "AddOne", QAddOneReq, QAddOneRes, "{B6E0F7A1-3C2D-4E5F-8A9B-0C1D2E3F4A5B}")
Q_IO_MESSAGE(QNote, IfNote, "Note", QNoteData, "{C7F1A8B2-4D3E-4F60-9BAC-1D2E3F4A5B6C}")

} // namespace nettest
