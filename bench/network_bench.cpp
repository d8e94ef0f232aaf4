// Network paths on loopback, each against a bare Boost.Asio reference of the
// same sizes in the same run:
//  - command round trip through two command sockets (1 and 64 outstanding,
//    p50 and p99 per command) against a bare ping-pong of one request frame
//    and one response frame of the same sizes, timed per exchange the same
//    way;
//  - framed throughput through two message sockets (100-byte and 64 KiB
//    frames echoed back) against a bare asynchronous echo of the same frames
//    in the same batches.
// Each benchmark runs five times, in random order among the others, so that
// ours and the reference share the machine's slow and fast spells; the ratios
// (ours / bare: round trip time; bare / ours: commands per second and
// throughput) are of the medians of those runs, printed at the end, then the
// heap that one tracked command costs each end of a connection and
// the heap of one idle connection (both ends), from the allocator's own count.
#include "framework/cmdsocket.h"
#include "framework/iotype.h"
#include "framework/msgsocket.h"
#include "framework/networkmanager.h"
#include "framework/networkscheduler.h"
#include "framework/networkserver.h"

#include "core/iomanager.h"
#include "core/notify.h"
#include "tests/support/runon.h"

#include <benchmark/benchmark.h>

#include <boost/asio.hpp>

#include <QCoreApplication>
#include <QtEndian>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <functional>
#include <future>
#include <malloc.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>
#include <thread>

// Heap accounting for the memory figures: the program's own malloc family,
// over the C library's, counts the usable bytes of every block made and freed
// while counting is on (malloc_info and mallinfo2 see only part of the arenas).
extern "C" {
void *__libc_malloc(size_t size);
void __libc_free(void *block);
void *__libc_calloc(size_t count, size_t size);
void *__libc_realloc(void *block, size_t size);
void *__libc_memalign(size_t alignment, size_t size);
}

namespace {
std::atomic<bool> g_counting {false};
std::atomic<long long> g_heapBytes {0};

void *counted(void *block)
{
    if (block && g_counting.load(std::memory_order_relaxed))
        g_heapBytes.fetch_add((long long)malloc_usable_size(block), std::memory_order_relaxed);
    return block;
}
void uncount(void *block)
{
    if (block && g_counting.load(std::memory_order_relaxed))
        g_heapBytes.fetch_sub((long long)malloc_usable_size(block), std::memory_order_relaxed);
}
} // namespace

extern "C" {
void *malloc(size_t size)
{
    return counted(__libc_malloc(size));
}
void free(void *block)
{
    uncount(block);
    __libc_free(block);
}
void *calloc(size_t count, size_t size)
{
    return counted(__libc_calloc(count, size));
}
void *realloc(void *block, size_t size)
{
    uncount(block);
    void *grown = __libc_realloc(block, size);
    if (!grown && size != 0)
        return counted(block); // unchanged
    return counted(grown);
}
void *memalign(size_t alignment, size_t size)
{
    return counted(__libc_memalign(alignment, size));
}
void *aligned_alloc(size_t alignment, size_t size)
{
    return counted(__libc_memalign(alignment, size));
}
int posix_memalign(void **out, size_t alignment, size_t size)
{
    if (alignment % sizeof(void *) != 0 || (alignment & (alignment - 1)) != 0)
        return EINVAL;
    void *block = __libc_memalign(alignment, size);
    if (!block)
        return ENOMEM;
    *out = counted(block);
    return 0;
}
void *valloc(size_t size)
{
    return counted(__libc_memalign(size_t(sysconf(_SC_PAGESIZE)), size));
}
}

using Clock = std::chrono::steady_clock;
using boost::asio::ip::tcp;

namespace benchnet {

struct QEchoReq
{
    qint32 value = 0;
    QString text;
};
Q_IO_RECORD(QEchoReq, "bench_messages", Q_IO_FIELD(value), Q_IO_FIELD(text))
Q_IO_COMMAND(
    QEchoCmd, IfEchoCmd, "EchoCmd", QEchoReq, QEchoReq, "{E1A2B3C4-D5E6-4F70-8192-A3B4C5D6E7F8}")
Q_IO_DEFINE_TYPE(QEchoCmd)

// Every run's figure by name (a benchmark runs several times).
std::map<std::string, std::vector<double>> g_figures;

void record(const std::string &name, double value)
{
    g_figures[name].push_back(value);
}

// The median of a figure's runs; 0 when it has none.
double medianOf(const std::string &name)
{
    auto it = g_figures.find(name);
    if (it == g_figures.end() || it->second.empty())
        return 0;
    std::vector<double> values = it->second;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Waits for a number of completions, recording each one's time. Like the bare
// reference's count, only the last completion takes the lock to wake the
// waiter.
class Completion : public IfCallback
{
    Q_IF_COUNTED
public:
    bool queryInterface(const QIfId &id, void **out) override
    {
        return qIfQueryCounted<IfCallback, IfUnknownObject>(this, id, out);
    }
    void invoke(void *user, IfUnknownInterface *, int) override
    {
        *static_cast<Clock::time_point *>(user) = Clock::now();
        if (m_left.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_done.notify_all();
        }
    }
    void expect(int n) { m_left.store(n, std::memory_order_release); }
    void wait()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_done.wait(lock, [&] { return m_left.load(std::memory_order_acquire) <= 0; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_done;
    std::atomic<int> m_left {0};
};

class Answerer : public IfCmdSocketObserver,
                 public IfCmdServerObserver,
                 public IfMsgServerObserver,
                 public IfMsgSocketObserver
{
public:
    void onCommand(qint32, const QString &, IfCmd *command) override
    {
        *qCmdResponse<QEchoCmd>(command) = *qCmdRequest<QEchoCmd>(command);
        command->setResult(true);
    }
    void onFrame(qint32, qint32, const char *, qint32) override { }
    void onMessage(qint32, const QString &, IfMsg *) override { }
    void onStateChanged(qint32, qint32) override { }
    void onNewConnection(qint32, IfCmdSocket *socket) override { cmdSockets.push_back(socket); }
    void onNewConnection(qint32, IfMsgSocket *socket) override { msgSockets.push_back(socket); }
    void onData(qint32, qint32 type, const char *data, qint32 length) override
    {
        msgSockets.back()->write(type, data, length);
    }
    std::vector<QIfHolder<IfCmdSocket>> cmdSockets;
    std::vector<QIfHolder<IfMsgSocket>> msgSockets;
};

// Counts echoed frames on the client side, on the network thread, with a plain
// count as the bare reference does; only the last frame takes the lock.
class Counter : public IfMsgSocketObserver
{
public:
    void onData(qint32, qint32, const char *, qint32) override
    {
        if (++m_received == m_wanted) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_finished = true;
            m_done.notify_all();
        }
    }
    void onStateChanged(qint32, qint32) override { }
    // Called while the network thread is idle; the post that follows hands
    // the count over to it.
    void expect(int n)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_finished = false;
        m_received = 0;
        m_wanted = n;
    }
    void wait()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_done.wait(lock, [&] { return m_finished; });
    }

private:
    int m_received = 0;
    int m_wanted = 0;
    bool m_finished = false;
    std::mutex m_mutex;
    std::condition_variable m_done;
};

struct Ours
{
    Ours()
        : manager(nullptr, &registry)
    {
        qIoRegisterType<QEchoCmd>(&registry);
        manager.start();
        onNet([&] {
            auto *io = &static_cast<QNetworkScheduler *>(manager.scheduler())->ioContext();
            cmdServer = new QNetworkServer(
                1, *io, nullptr, &registry, manager.scheduler(), &answerer, &answerer);
            cmdServer->listenOn("127.0.0.1", 0);
            msgServer = new QNetworkServer(2, *io, &answerer, &answerer);
            msgServer->listenOn("127.0.0.1", 0);
            QIfHolder<QMsgSocket> socket(new QMsgSocket(1, *io, nullptr));
            client = new QCmdSocket(nullptr, &registry, socket.get(), manager.scheduler(), nullptr);
            client->connectTo("127.0.0.1", cmdServer->localPort());
            framed = new QMsgSocket(2, *io, &counter);
            framed->connectTo("127.0.0.1", msgServer->localPort());
        });
        while (onNetResult([&] { return client->state() != 2 || framed->state() != 2; }))
            std::this_thread::yield();
    }
    ~Ours()
    {
        onNet([&] {
            client->close();
            framed->close();
            for (auto &s : answerer.cmdSockets)
                s->close();
            for (auto &s : answerer.msgSockets)
                s->close();
            cmdServer->close();
            msgServer->close();
            client = nullptr;
            framed = nullptr;
            cmdServer = nullptr;
            msgServer = nullptr;
            answerer.cmdSockets.clear();
            answerer.msgSockets.clear();
        });
        manager.stop();
    }
    template <class F> void onNet(F f)
    {
        onNetResult([&] {
            f();
            return true;
        });
    }
    // Queues f on the network thread and returns at once.
    void postToNet(std::function<void()> f)
    {
        tolmarc::test::postTo(manager.scheduler(), std::move(f));
    }
    template <class F> bool onNetResult(F f)
    {
        return tolmarc::test::runOn(manager.scheduler(), std::move(f));
    }

    QIoManager registry;
    QNetworkManager manager;
    Answerer answerer;
    Counter counter;
    QIfHolder<QNetworkServer> cmdServer, msgServer;
    QIfHolder<QCmdSocket> client;
    QIfHolder<QMsgSocket> framed;
};

Ours *g_ours = nullptr;

void percentiles(benchmark::State &state, std::vector<double> &latencies, const char *name)
{
    std::sort(latencies.begin(), latencies.end());
    if (latencies.empty())
        return;
    const double p50 = latencies[latencies.size() / 2];
    const double p99 = latencies[std::min(latencies.size() - 1, latencies.size() * 99 / 100)];
    state.counters["p50_us"] = p50;
    state.counters["p99_us"] = p99;
    record(std::string(name) + "_p50", p50);
    record(std::string(name) + "_p99", p99);
}

void BM_CmdRoundTrip(benchmark::State &state)
{
    const int outstanding = int(state.range(0));
    QIfHolder<Completion> completion(new Completion);
    std::vector<double> latencies;
    std::vector<Clock::time_point> sent(outstanding), done(outstanding);
    const auto start = Clock::now();
    for (auto _ : state) {
        std::vector<QIfHolder<QEchoCmd>> commands;
        for (int i = 0; i < outstanding; ++i) {
            QIfHolder<QEchoCmd> c = qIoCreate<QEchoCmd>(&g_ours->registry);
            c->requestRecord().value = i;
            c->requestRecord().text = QStringLiteral("object.camera.1");
            c->notify()->add(completion.get(), &done[i]);
            commands.push_back(c);
        }
        completion->expect(outstanding);
        // Posted without waiting, as the bare reference does: a wait here
        // would wake this thread from the network thread while the commands
        // are on their way, a cost the reference does not pay.
        g_ours->postToNet([&] {
            for (int i = 0; i < outstanding; ++i) {
                sent[i] = Clock::now();
                g_ours->client->sendCommand(QStringLiteral("object.test"), commands[i].get());
            }
        });
        completion->wait();
        for (int i = 0; i < outstanding; ++i)
            latencies.push_back(
                std::chrono::duration<double, std::micro>(done[i] - sent[i]).count());
    }
    const double ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
    state.SetItemsProcessed(state.iterations() * outstanding);
    record(outstanding == 1 ? "cmd1_each" : "cmd64_each",
        ns / double(state.iterations() * outstanding));
    percentiles(state, latencies, outstanding == 1 ? "cmd1" : "cmd64");
}

void BM_FramedThroughput(benchmark::State &state)
{
    const int size = int(state.range(0));
    const int frames = size > 1000 ? 64 : 2000;
    const QByteArray body(size, 'f');
    const auto start = Clock::now();
    for (auto _ : state) {
        g_ours->counter.expect(frames);
        // Posted without waiting, as the bare reference posts its writes.
        g_ours->postToNet([&] {
            for (int i = 0; i < frames; ++i)
                g_ours->framed->write(7, body.constData(), size);
        });
        g_ours->counter.wait();
    }
    const double ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
    state.SetBytesProcessed(state.iterations() * frames * qint64(size + 8));
    record(size > 1000 ? "frame64k" : "frame100", ns / double(state.iterations() * frames));
}

// The bare reference: the same exchanges written directly on Boost.Asio, as
// a plain framed connection would be. Both ends live on one I/O thread of
// their own (as ours share the network thread); every read and write is
// asynchronous; a frame written while a write is under way waits in the
// output buffer and goes out with the others in the next write (as our send
// buffer batches). Same socket options as ours, no parsing of frame bodies.
class BareConnection
{
public:
    using FrameHandler = std::function<void(qint32 type, const char *data, qint32 length)>;

    explicit BareConnection(boost::asio::io_context &io)
        : socket(io)
        , m_in(kReadSize)
    { }

    void start(FrameHandler handler)
    {
        m_handler = std::move(handler);
        socket.set_option(tcp::no_delay(true));
        readSome();
    }

    void write(qint32 type, const char *data, qint32 length)
    {
        char header[8];
        qToLittleEndian<qint32>(type, header);
        qToLittleEndian<qint32>(length, header + 4);
        m_out.insert(m_out.end(), header, header + 8);
        m_out.insert(m_out.end(), data, data + length);
        if (!m_writing)
            flush();
    }

    tcp::socket socket;

private:
    static constexpr size_t kReadSize = 65536;

    void flush()
    {
        if (m_out.empty())
            return;
        m_sending.swap(m_out);
        m_out.clear();
        m_writing = true;
        boost::asio::async_write(socket, boost::asio::buffer(m_sending),
            [this](const boost::system::error_code &ec, size_t) {
                m_writing = false;
                if (!ec)
                    flush();
            });
    }

    void readSome()
    {
        if (m_begin > 0 && m_in.size() - m_end < kReadSize) {
            std::memmove(m_in.data(), m_in.data() + m_begin, m_end - m_begin);
            m_end -= m_begin;
            m_begin = 0;
        }
        if (m_in.size() - m_end < kReadSize)
            m_in.resize(m_end + kReadSize);
        socket.async_read_some(boost::asio::buffer(m_in.data() + m_end, m_in.size() - m_end),
            [this](const boost::system::error_code &ec, size_t n) {
                if (ec)
                    return;
                m_end += n;
                deliver();
                readSome();
            });
    }

    void deliver()
    {
        while (m_end - m_begin >= 8) {
            const char *head = m_in.data() + m_begin;
            const qint32 length = qFromLittleEndian<qint32>(head + 4);
            if (m_end - m_begin < 8 + size_t(length))
                return;
            m_handler(qFromLittleEndian<qint32>(head), head + 8, length);
            m_begin += 8 + size_t(length);
        }
        if (m_begin == m_end)
            m_begin = m_end = 0;
    }

    FrameHandler m_handler;
    std::vector<char> m_in;
    size_t m_begin = 0;
    size_t m_end = 0;
    std::vector<char> m_out;
    std::vector<char> m_sending;
    bool m_writing = false;
};

// The frame bodies of our echo command (path "object.test", value, text
// "object.camera.1"): a request is id, type id, path length, path and
// request record; a response is id, result code and response record.
constexpr int kRequestBody = 16 + 16 + 4 + 22 + 4 + 4 + 30;
constexpr int kResponseBody = 16 + 4 + 4 + 4 + 30;

struct Bare
{
    Bare()
        : work(boost::asio::make_work_guard(io))
        , acceptor(io, tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), 0))
    {
        const std::vector<char> response(kResponseBody, 'r');
        // Ping-pong: each request frame is answered with one response frame.
        pingClient.socket.connect(acceptor.local_endpoint());
        acceptor.accept(pingServer.socket);
        // Echo: each frame goes back as it came.
        echoClient.socket.connect(acceptor.local_endpoint());
        acceptor.accept(echoServer.socket);
        for (BareConnection *client : {&pingClient, &echoClient})
            client->socket.set_option(
                tcp::socket::receive_buffer_size(QMsgSocket::kClientReceiveBuffer));

        pingServer.start([this, response](qint32, const char *, qint32) {
            pingServer.write(1503, response.data(), qint32(response.size()));
        });
        pingClient.start([this](qint32, const char *, qint32) {
            done[size_t(received)] = Clock::now();
            arrived(++received);
        });
        echoServer.start([this](qint32 type, const char *data, qint32 length) {
            echoServer.write(type, data, length);
        });
        echoClient.start([this](qint32, const char *, qint32) { arrived(++received); });
        thread = std::thread([this] { io.run(); });
    }
    ~Bare()
    {
        work.reset();
        boost::asio::post(io, [this] {
            for (BareConnection *c : {&pingServer, &pingClient, &echoServer, &echoClient}) {
                boost::system::error_code ec;
                c->socket.close(ec);
            }
        });
        thread.join();
    }

    void arrived(int count)
    {
        if (count == wanted) {
            std::lock_guard<std::mutex> lock(mutex);
            finished = true;
            ready.notify_all();
        }
    }
    // Runs the writes on the I/O thread and waits until n frames came back.
    template <class F> void exchange(int n, F writes)
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            finished = false;
        }
        received = 0;
        wanted = n;
        boost::asio::post(io, writes);
        std::unique_lock<std::mutex> lock(mutex);
        ready.wait(lock, [&] { return finished; });
    }

    boost::asio::io_context io;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work;
    tcp::acceptor acceptor;
    BareConnection pingServer {io}, pingClient {io}, echoServer {io}, echoClient {io};
    std::thread thread;

    // Touched on the I/O thread only while an exchange is under way.
    int received = 0;
    int wanted = 0;
    std::vector<Clock::time_point> sent, done;

    std::mutex mutex;
    std::condition_variable ready;
    bool finished = false;
};

Bare *g_bare = nullptr;

void BM_BarePingPong(benchmark::State &state)
{
    const int outstanding = int(state.range(0));
    const std::vector<char> request(kRequestBody, 'q');
    std::vector<double> latencies;
    g_bare->sent.assign(size_t(outstanding), Clock::time_point());
    g_bare->done.assign(size_t(outstanding), Clock::time_point());
    const auto start = Clock::now();
    for (auto _ : state) {
        g_bare->exchange(outstanding, [&] {
            for (int i = 0; i < outstanding; ++i) {
                g_bare->sent[size_t(i)] = Clock::now();
                g_bare->pingClient.write(1502, request.data(), qint32(request.size()));
            }
        });
        for (int i = 0; i < outstanding; ++i)
            latencies.push_back(std::chrono::duration<double, std::micro>(
                g_bare->done[size_t(i)] - g_bare->sent[size_t(i)])
                                    .count());
    }
    const double ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
    state.SetItemsProcessed(state.iterations() * outstanding);
    record(outstanding == 1 ? "bare1_each" : "bare64_each",
        ns / double(state.iterations() * outstanding));
    percentiles(state, latencies, outstanding == 1 ? "bare1" : "bare64");
}

void BM_BareEcho(benchmark::State &state)
{
    const int size = int(state.range(0));
    const int frames = size > 1000 ? 64 : 2000;
    const std::vector<char> body(size_t(size), 'f');
    const auto start = Clock::now();
    for (auto _ : state) {
        g_bare->exchange(frames, [&] {
            for (int i = 0; i < frames; ++i)
                g_bare->echoClient.write(7, body.data(), size);
        });
    }
    const double ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
    state.SetBytesProcessed(state.iterations() * frames * qint64(size + 8));
    record(size > 1000 ? "bare64k" : "bare100", ns / double(state.iterations() * frames));
}

// Heap in use by the whole process since counting began.
qint64 heapInUse()
{
    return g_heapBytes.load();
}

// Holds the commands it receives until told to answer them.
class Holder : public IfCmdSocketObserver, public IfCmdServerObserver
{
public:
    void onCommand(qint32, const QString &, IfCmd *command) override
    {
        if (hold) {
            held.push_back(command);
            return;
        }
        *qCmdResponse<QEchoCmd>(command) = *qCmdRequest<QEchoCmd>(command);
        command->setResult(true);
    }
    void onFrame(qint32, qint32, const char *, qint32) override { }
    void onMessage(qint32, const QString &, IfMsg *) override { }
    void onStateChanged(qint32, qint32) override { }
    void onNewConnection(qint32, IfCmdSocket *socket) override { sockets.push_back(socket); }
    void answerHeld()
    {
        for (auto &command : held) {
            *qCmdResponse<QEchoCmd>(command.get()) = *qCmdRequest<QEchoCmd>(command.get());
            command->setResult(true);
        }
        held.clear();
    }
    bool hold = false;
    std::vector<QIfHolder<IfCmd>> held;
    std::vector<QIfHolder<IfCmdSocket>> sockets;
};

// Sends n echo commands on one connection and waits until all completed.
void roundTrips(QCmdSocket *client, int n)
{
    QIfHolder<Completion> completion(new Completion);
    std::vector<Clock::time_point> done(static_cast<size_t>(n));
    std::vector<QIfHolder<QEchoCmd>> commands;
    for (int i = 0; i < n; ++i) {
        commands.push_back(qIoCreate<QEchoCmd>(&g_ours->registry));
        commands.back()->requestRecord().text = QStringLiteral("object.camera.1");
        commands.back()->notify()->add(completion.get(), &done[size_t(i)]);
    }
    completion->expect(n);
    g_ours->onNet([&] {
        for (auto &c : commands)
            client->sendCommand(QStringLiteral("object.test"), c.get());
    });
    completion->wait();
}

void printMemory()
{
    constexpr int kCommands = 10000;
    constexpr int kConnections = 200;
    Holder holder;
    QIfHolder<QNetworkServer> server;
    QIfHolder<QCmdSocket> client;
    auto newClient = [&] {
        QIfHolder<QCmdSocket> c;
        g_ours->onNet([&] {
            auto *io = &static_cast<QNetworkScheduler *>(g_ours->manager.scheduler())->ioContext();
            QIfHolder<QMsgSocket> socket(new QMsgSocket(1, *io, nullptr));
            c = new QCmdSocket(
                nullptr, &g_ours->registry, socket.get(), g_ours->manager.scheduler(), nullptr);
            c->connectTo("127.0.0.1", server->localPort());
        });
        return c;
    };
    g_ours->onNet([&] {
        auto *io = &static_cast<QNetworkScheduler *>(g_ours->manager.scheduler())->ioContext();
        server = new QNetworkServer(
            3, *io, nullptr, &g_ours->registry, g_ours->manager.scheduler(), &holder, &holder);
        server->listenOn("127.0.0.1", 0);
    });
    client = newClient();
    while (g_ours->onNetResult([&] { return client->state() != 2 || holder.sockets.empty(); }))
        std::this_thread::yield();
    for (auto &s : holder.sockets)
        g_ours->onNet([&] { s->setObserver(&holder, s->id()); });
    auto *serverSide = static_cast<QCmdSocket *>(holder.sockets.front().get());
    serverSide->setMaxRequestsInFlight(2 * kCommands);

    // Warm-up: buffers and tables reach the size of the burst.
    roundTrips(client.get(), kCommands);

    // The commands are the caller's; what is measured is what the sockets add.
    g_ours->onNet([&] { holder.hold = true; });
    QIfHolder<Completion> completion(new Completion);
    std::vector<Clock::time_point> done(static_cast<size_t>(kCommands));
    std::vector<QIfHolder<QEchoCmd>> commands;
    for (int i = 0; i < kCommands; ++i) {
        commands.push_back(qIoCreate<QEchoCmd>(&g_ours->registry));
        commands.back()->requestRecord().text = QStringLiteral("object.camera.1");
        commands.back()->notify()->add(completion.get(), &done[size_t(i)]);
    }
    completion->expect(kCommands);
    // In bursts the send buffer takes without growing; each burst is
    // measured on the sending end as it is written and on the executing end
    // once it has arrived there.
    constexpr int kBurst = 100;
    g_counting = true;
    qint64 sending = 0, executing = 0;
    for (int first = 0; first < kCommands; first += kBurst) {
        qint64 before = 0, sent = 0;
        g_ours->onNet([&] {
            before = heapInUse();
            for (int i = first; i < first + kBurst; ++i)
                client->sendCommand(QStringLiteral("object.test"), commands[size_t(i)].get());
            sent = heapInUse();
        });
        while (g_ours->onNetResult([&] { return int(holder.held.size()) < first + kBurst; }))
            std::this_thread::yield();
        sending += sent - before;
        qint64 arrived = 0;
        g_ours->onNet([&] { arrived = heapInUse(); });
        executing += arrived - sent;
    }
    g_ours->onNet([&] {
        holder.hold = false;
        holder.answerHeld();
    });
    completion->wait();
    std::printf("memory per tracked command, sending end          %lld B\n",
        (long long)(sending / kCommands));
    std::printf("memory per tracked command, executing end        %lld B\n",
        (long long)(executing / kCommands));

    // Idle connections: both ends (a client socket and the server's socket).
    std::vector<QIfHolder<QCmdSocket>> clients;
    const size_t already = holder.sockets.size();
    qint64 idleBefore = 0, idleAfter = 0;
    g_ours->onNet([&] { idleBefore = heapInUse(); });
    for (int i = 0; i < kConnections; ++i)
        clients.push_back(newClient());
    while (g_ours->onNetResult([&] {
        if (holder.sockets.size() < already + kConnections)
            return true;
        for (auto &c : clients)
            if (c->state() != 2)
                return true;
        return false;
    }))
        std::this_thread::yield();
    g_ours->onNet([&] { idleAfter = heapInUse(); });
    std::printf("memory per idle connection, both ends            %lld B\n",
        (long long)((idleAfter - idleBefore) / kConnections));
    g_counting = false;

    g_ours->onNet([&] {
        client->close();
        for (auto &c : clients)
            c->close();
        for (auto &s : holder.sockets)
            s->close();
        server->close();
        client = nullptr;
        clients.clear();
        holder.sockets.clear();
        server = nullptr;
    });
}

} // namespace benchnet

using namespace benchnet;

BENCHMARK(BM_CmdRoundTrip)->Arg(1)->Arg(64)->UseRealTime();
BENCHMARK(BM_BarePingPong)->Arg(1)->Arg(64)->UseRealTime();
BENCHMARK(BM_FramedThroughput)->Arg(100)->Arg(65536)->UseRealTime();
BENCHMARK(BM_BareEcho)->Arg(100)->Arg(65536)->UseRealTime();

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Five runs of each benchmark in random order, unless told otherwise.
    std::vector<char *> args(argv, argv + argc);
    const auto given = [&](const char *flag) {
        return std::any_of(args.begin(), args.end(),
            [&](const char *a) { return std::strncmp(a, flag, std::strlen(flag)) == 0; });
    };
    char repetitions[] = "--benchmark_repetitions=5";
    char interleaving[] = "--benchmark_enable_random_interleaving=true";
    char minTime[] = "--benchmark_min_time=0.3";
    if (!given("--benchmark_repetitions"))
        args.push_back(repetitions);
    if (!given("--benchmark_enable_random_interleaving"))
        args.push_back(interleaving);
    if (!given("--benchmark_min_time"))
        args.push_back(minTime);
    int count = int(args.size());
    args.push_back(nullptr);
    benchmark::Initialize(&count, args.data());
    Ours ours;
    Bare bare;
    g_ours = &ours;
    g_bare = &bare;
    benchmark::RunSpecifiedBenchmarks();
    // Round trip: our time over the bare time (aim: at most 1.25 with one
    // command outstanding, 2.0 with 64). Commands per second and throughput:
    // the bare time per item over ours (aim: at least 0.5 and 0.9).
    auto ratio
        = [](const char *label, const std::string &ours, const std::string &bare, bool inverse) {
              const double o = medianOf(ours);
              const double b = medianOf(bare);
              if (o <= 0 || b <= 0)
                  return;
              std::printf("ratio %-46s %.2f\n", label, inverse ? b / o : o / b);
          };
    ratio("command round trip p50, 1 outstanding", "cmd1_p50", "bare1_p50", false);
    ratio("command round trip p99, 1 outstanding", "cmd1_p99", "bare1_p99", false);
    ratio("command round trip p50, 64 outstanding", "cmd64_p50", "bare64_p50", false);
    ratio("command round trip p99, 64 outstanding", "cmd64_p99", "bare64_p99", false);
    ratio("commands per second, 1 outstanding", "cmd1_each", "bare1_each", true);
    ratio("commands per second, 64 outstanding", "cmd64_each", "bare64_each", true);
    ratio("framed throughput, 100 B frames", "frame100", "bare100", true);
    ratio("framed throughput, 64 KiB frames", "frame64k", "bare64k", true);
    printMemory();
    g_ours = nullptr;
    g_bare = nullptr;
    return 0;
}
