// Network paths on loopback, each against a bare Boost.Asio reference of the
// same sizes in the same run:
//  - command round trip through two command sockets (1 and 64 outstanding,
//    p50 and p99 per command) against a bare ping-pong of frames of the same
//    sizes;
//  - framed throughput through two message sockets (100-byte and 64 KiB
//    frames echoed back) against a bare echo of the same frames.
// The ratios (ours / bare) are printed at the end.
#include "framework/cmdsocket.h"
#include "framework/iotype.h"
#include "framework/msgsocket.h"
#include "framework/networkmanager.h"
#include "framework/networkscheduler.h"
#include "framework/networkserver.h"

#include "core/iomanager.h"
#include "core/notify.h"

#include <benchmark/benchmark.h>

#include <boost/asio.hpp>

#include <QCoreApplication>
#include <QtEndian>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <future>
#include <map>
#include <mutex>
#include <thread>

using Clock = std::chrono::steady_clock;
using boost::asio::ip::tcp;

namespace benchnet {

struct QEchoReq
{
    qint32 value = 0;
    QString text;
};
Q_IO_RECORD(QEchoReq, "bench_messages", Q_IO_FIELD(value), Q_IO_FIELD(text))
Q_IO_COMMAND(QEchoCmd, IfEchoCmd, "EchoCmd", QEchoReq, QEchoReq,
             "{E1A2B3C4-D5E6-4F70-8192-A3B4C5D6E7F8}")

std::map<std::string, double> g_nsPerItem;

// Waits for a number of completions, recording each one's time.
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
        std::lock_guard<std::mutex> lock(m_mutex);
        if (--m_left == 0)
            m_done.notify_all();
    }
    void expect(int n)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_left = n;
    }
    void wait()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_done.wait(lock, [&] { return m_left <= 0; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_done;
    int m_left = 0;
};

class Answerer : public IfCmdSocketObserver, public IfCmdServerObserver, public IfMsgServerObserver,
                 public IfMsgSocketObserver
{
public:
    void onCommand(qint32, const QString &, IfCmd *command) override
    {
        *qCmdResponse<QEchoCmd>(command) = *qCmdRequest<QEchoCmd>(command);
        command->setResult(true);
    }
    void onFrame(qint32, qint32, const char *, qint32) override {}
    void onMessage(qint32, const QString &, IfMsg *) override {}
    void onStateChanged(qint32, qint32) override {}
    void onNewConnection(qint32, IfCmdSocket *socket) override { cmdSockets.push_back(socket); }
    void onNewConnection(qint32, IfMsgSocket *socket) override { msgSockets.push_back(socket); }
    void onData(qint32, qint32 type, const char *data, qint32 length) override
    {
        msgSockets.back()->write(type, data, length);
    }
    std::vector<QIfHolder<IfCmdSocket>> cmdSockets;
    std::vector<QIfHolder<IfMsgSocket>> msgSockets;
};

// Counts echoed frames on the client side.
class Counter : public IfMsgSocketObserver
{
public:
    void onData(qint32, qint32, const char *, qint32) override
    {
        if (received.fetch_add(1) + 1 == wanted.load()) {
            std::lock_guard<std::mutex> lock(mutex);
            done.notify_all();
        }
    }
    void onStateChanged(qint32, qint32) override {}
    void waitFor(int n)
    {
        std::unique_lock<std::mutex> lock(mutex);
        done.wait(lock, [&] { return received.load() >= n; });
    }
    std::atomic<int> received{0};
    std::atomic<int> wanted{0};
    std::mutex mutex;
    std::condition_variable done;
};

struct Ours
{
    Ours() : manager(nullptr, &registry)
    {
        qIoRegisterType<QEchoCmd>(&registry);
        manager.start();
        onNet([&] {
            auto *io = &static_cast<QNetworkScheduler *>(manager.scheduler())->ioContext();
            cmdServer = new QNetworkServer(1, *io, nullptr, &registry, manager.scheduler(),
                                           &answerer, &answerer);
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
    template <class F>
    void onNet(F f)
    {
        onNetResult([&] {
            f();
            return true;
        });
    }
    template <class F>
    bool onNetResult(F f)
    {
        std::promise<bool> result;
        struct Task : IfTask
        {
            Q_IF_COUNTED
        public:
            Task(F &f, std::promise<bool> &r) : f(f), r(r) {}
            bool queryInterface(const QIfId &id, void **out) override
            {
                return qIfQueryCounted<IfTask, IfUnknownObject>(this, id, out);
            }
            void run() override { r.set_value(f()); }
            F &f;
            std::promise<bool> &r;
        };
        QIfHolder<Task> task(new Task(f, result));
        manager.scheduler()->post(task.get());
        return result.get_future().get();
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
    state.counters["p50_us"] = latencies[latencies.size() / 2];
    state.counters["p99_us"] = latencies[std::min(latencies.size() - 1, latencies.size() * 99 / 100)];
    g_nsPerItem[name] = latencies[latencies.size() / 2];
}

void BM_CmdRoundTrip(benchmark::State &state)
{
    const int outstanding = int(state.range(0));
    QIfHolder<Completion> completion(new Completion);
    std::vector<double> latencies;
    std::vector<Clock::time_point> sent(outstanding), done(outstanding);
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
        g_ours->onNet([&] {
            for (int i = 0; i < outstanding; ++i) {
                sent[i] = Clock::now();
                g_ours->client->sendCommand(QStringLiteral("object.test"), commands[i].get());
            }
        });
        completion->wait();
        for (int i = 0; i < outstanding; ++i)
            latencies.push_back(std::chrono::duration<double, std::micro>(done[i] - sent[i]).count());
    }
    state.SetItemsProcessed(state.iterations() * outstanding);
    percentiles(state, latencies, outstanding == 1 ? "cmd1" : "cmd64");
}

void BM_FramedThroughput(benchmark::State &state)
{
    const int size = int(state.range(0));
    const int frames = size > 1000 ? 64 : 2000;
    const QByteArray body(size, 'f');
    const auto start = Clock::now();
    for (auto _ : state) {
        g_ours->counter.received = 0;
        g_ours->counter.wanted = frames;
        g_ours->onNet([&] {
            for (int i = 0; i < frames; ++i)
                g_ours->framed->write(7, body.constData(), size);
        });
        g_ours->counter.waitFor(frames);
    }
    const double ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
    state.SetBytesProcessed(state.iterations() * frames * qint64(size + 8));
    g_nsPerItem[size > 1000 ? "frame64k" : "frame100"] = ns / double(state.iterations() * frames);
}

// The bare reference: a server that echoes frames back and a client, each on
// its own thread with blocking Asio calls, frames of the same sizes.
struct Bare
{
    Bare() : acceptor(serverIo, tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), 0))
    {
        server = std::thread([this] {
            tcp::socket s(serverIo);
            acceptor.accept(s);
            s.set_option(tcp::no_delay(true));
            std::vector<char> buffer(1 << 20);
            boost::system::error_code ec;
            for (;;) {
                char header[8];
                boost::asio::read(s, boost::asio::buffer(header), ec);
                if (ec)
                    return;
                const qint32 length = qFromLittleEndian<qint32>(header + 4);
                boost::asio::read(s, boost::asio::buffer(buffer.data(), size_t(length)), ec);
                if (ec)
                    return;
                std::array<boost::asio::const_buffer, 2> out{boost::asio::buffer(header),
                                                             boost::asio::buffer(buffer.data(), size_t(length))};
                boost::asio::write(s, out, ec);
                if (ec)
                    return;
            }
        });
        socket.connect(acceptor.local_endpoint());
        socket.set_option(tcp::no_delay(true));
    }
    ~Bare()
    {
        boost::system::error_code ec;
        socket.shutdown(tcp::socket::shutdown_both, ec);
        socket.close(ec);
        server.join();
    }
    // Writes n frames of size bytes in one batch (as our send buffer does),
    // then reads the n echoes.
    void exchange(int n, int size)
    {
        const size_t frameSize = size_t(size) + 8;
        std::vector<char> batch(frameSize * size_t(n), 'b');
        for (int i = 0; i < n; ++i) {
            qToLittleEndian<qint32>(7, batch.data() + frameSize * size_t(i));
            qToLittleEndian<qint32>(size, batch.data() + frameSize * size_t(i) + 4);
        }
        std::vector<char> in(frameSize);
        std::thread writer([&] { boost::asio::write(socket, boost::asio::buffer(batch)); });
        for (int i = 0; i < n; ++i)
            boost::asio::read(socket, boost::asio::buffer(in));
        writer.join();
    }

    boost::asio::io_context serverIo, clientIo;
    tcp::acceptor acceptor;
    tcp::socket socket{clientIo};
    std::thread server;
};

Bare *g_bare = nullptr;

// The sizes of our request and response frames for the echo command.
constexpr int kRequestBody = 36 + 22 + 4 + 4 + 30;

void BM_BarePingPong(benchmark::State &state)
{
    const int outstanding = int(state.range(0));
    std::vector<double> latencies;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        g_bare->exchange(outstanding, kRequestBody);
        const double us = std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
        // Every frame of a batch waits for the whole batch at most.
        for (int i = 0; i < outstanding; ++i)
            latencies.push_back(us);
    }
    state.SetItemsProcessed(state.iterations() * outstanding);
    percentiles(state, latencies, outstanding == 1 ? "bare1" : "bare64");
}

void BM_BareEcho(benchmark::State &state)
{
    const int size = int(state.range(0));
    const int frames = size > 1000 ? 64 : 2000;
    const auto start = Clock::now();
    for (auto _ : state)
        g_bare->exchange(frames, size);
    const double ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
    state.SetBytesProcessed(state.iterations() * frames * qint64(size + 8));
    g_nsPerItem[size > 1000 ? "bare64k" : "bare100"] = ns / double(state.iterations() * frames);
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
    benchmark::Initialize(&argc, argv);
    Ours ours;
    Bare bare;
    g_ours = &ours;
    g_bare = &bare;
    benchmark::RunSpecifiedBenchmarks();
    auto ratio = [](const char *label, const char *a, const char *b) {
        if (g_nsPerItem.count(a) && g_nsPerItem.count(b) && g_nsPerItem[b] > 0)
            std::printf("ratio %-40s %.2f\n", label, g_nsPerItem[a] / g_nsPerItem[b]);
    };
    ratio("command round trip p50, 1 outstanding", "cmd1", "bare1");
    ratio("command round trip p50, 64 outstanding", "cmd64", "bare64");
    ratio("framed throughput time/frame, 100 B", "frame100", "bare100");
    ratio("framed throughput time/frame, 64 KiB", "frame64k", "bare64k");
    g_ours = nullptr;
    g_bare = nullptr;
    return 0;
}
