// The message proxy on loopback against a bare Boost.Asio relay of the same
// frames in the same run. Both relay between blocking clients and one Asio
// echo recorder:
//  - throughput: 1 KiB and 1 MiB frames on 1 and 16 links at once, each link
//    with a writer and a reader thread;
//  - latency: one frame at a time on one link, the round trip per frame;
//  - bounds: a client or a recorder that does not read while the other side
//    writes, the most the proxy holds for it.
// The ratios (proxy / bare: throughput, round trip) and the added latency per
// frame are printed at the end, with the bounds.
#include "bench/proxyhost.h"
#include "server/messageproxy/msgproxyframes.h"
#include "tests/support/server/messageproxy/wire.h"

#include <benchmark/benchmark.h>

#include <boost/asio.hpp>

#include <QCoreApplication>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <thread>
#include <vector>

using boost::asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

constexpr qint32 kPayloadType = 77;
std::map<std::string, double> g_results;

// Echoes every byte it receives, on its own I/O thread.
class EchoRecorder
{
public:
    EchoRecorder()
        : m_acceptor(m_io, tcp::endpoint(boost::asio::ip::address_v4::loopback(), 0))
    {
        accept();
        m_thread = std::thread([this] { m_io.run(); });
    }
    ~EchoRecorder()
    {
        m_io.stop();
        m_thread.join();
    }
    quint16 port() const { return m_acceptor.local_endpoint().port(); }

private:
    struct Session : std::enable_shared_from_this<Session>
    {
        explicit Session(tcp::socket s)
            : socket(std::move(s))
        { }
        void read()
        {
            auto self = shared_from_this();
            socket.async_read_some(
                boost::asio::buffer(buffer), [self](const boost::system::error_code &ec, size_t n) {
                    if (ec)
                        return;
                    boost::asio::async_write(self->socket, boost::asio::buffer(self->buffer, n),
                        [self](const boost::system::error_code &ec2, size_t) {
                            if (!ec2)
                                self->read();
                        });
                });
        }
        tcp::socket socket;
        std::array<char, 65536> buffer;
    };
    void accept()
    {
        m_acceptor.async_accept([this](const boost::system::error_code &ec, tcp::socket s) {
            if (!ec) {
                s.set_option(tcp::no_delay(true));
                std::make_shared<Session>(std::move(s))->read();
            }
            accept();
        });
    }
    boost::asio::io_context m_io;
    tcp::acceptor m_acceptor;
    std::thread m_thread;
};

// The bare reference: for each client a connection to the recorder, bytes
// pumped both ways as they come.
class BareRelay
{
public:
    explicit BareRelay(quint16 target)
        : m_acceptor(m_io, tcp::endpoint(boost::asio::ip::address_v4::loopback(), 0))
        , m_target(target)
    {
        accept();
        m_thread = std::thread([this] { m_io.run(); });
    }
    ~BareRelay()
    {
        m_io.stop();
        m_thread.join();
    }
    quint16 port() const { return m_acceptor.local_endpoint().port(); }

private:
    struct Pipe : std::enable_shared_from_this<Pipe>
    {
        Pipe(tcp::socket &f, tcp::socket &t, std::shared_ptr<void> k)
            : from(f)
            , to(t)
            , keep(std::move(k))
        { }
        void pump()
        {
            auto self = shared_from_this();
            from.async_read_some(
                boost::asio::buffer(buffer), [self](const boost::system::error_code &ec, size_t n) {
                    if (ec) {
                        boost::system::error_code ignored;
                        self->to.shutdown(tcp::socket::shutdown_send, ignored);
                        return;
                    }
                    boost::asio::async_write(self->to, boost::asio::buffer(self->buffer, n),
                        [self](const boost::system::error_code &ec2, size_t) {
                            if (!ec2)
                                self->pump();
                        });
                });
        }
        tcp::socket &from;
        tcp::socket &to;
        std::shared_ptr<void> keep;
        std::array<char, 65536> buffer;
    };
    struct Link
    {
        explicit Link(boost::asio::io_context &io)
            : client(io)
            , recorder(io)
        { }
        tcp::socket client;
        tcp::socket recorder;
    };
    void accept()
    {
        m_acceptor.async_accept([this](const boost::system::error_code &ec, tcp::socket s) {
            if (!ec) {
                auto link = std::make_shared<Link>(m_io);
                link->client = std::move(s);
                link->client.set_option(tcp::no_delay(true));
                link->recorder.async_connect(
                    tcp::endpoint(boost::asio::ip::address_v4::loopback(), m_target),
                    [link](const boost::system::error_code &ec2) {
                        if (ec2)
                            return;
                        link->recorder.set_option(tcp::no_delay(true));
                        std::make_shared<Pipe>(link->client, link->recorder, link)->pump();
                        std::make_shared<Pipe>(link->recorder, link->client, link)->pump();
                    });
            }
            accept();
        });
    }
    boost::asio::io_context m_io;
    tcp::acceptor m_acceptor;
    quint16 m_target;
    std::thread m_thread;
};

// The echoing recorder of the device id on the port of its command link,
// as the recorder list has it (a command link uses the port after the
// record's).
QDvrInfo echoRecorder(const QString &id, quint16 port)
{
    QDvrInfo info;
    info.dvrId = id;
    info.address = QStringLiteral("127.0.0.1");
    info.port = port - 1;
    info.adminLogin = QStringLiteral("admin");
    return info;
}

EchoRecorder *g_recorder = nullptr;
BareRelay *g_bare = nullptr;
ProxyHost *g_proxy = nullptr;

// One client link, ready for payload frames.
wire::Socket openLink(bool proxied, const QString &dvrId = QStringLiteral("bench"))
{
    if (!proxied)
        return wire::Socket::connectTo(g_bare->port());
    wire::Socket client = wire::Socket::connectTo(g_proxy->port());
    QMsgProxyFrames::OpenRequest request;
    request.dvrId = dvrId;
    request.kind = QMsgProxyFrames::CommandLink;
    request.login = QStringLiteral("bench");
    request.password = QStringLiteral("pw");
    client.send(QMsgProxyFrames::OpenFrame, QMsgProxyFrames::makeOpenRequest(request));
    return client;
}

// The next payload frame: the proxy's status frames and the echo of its
// login message are skipped.
bool readPayload(wire::Socket &socket)
{
    for (;;) {
        const auto frame = socket.read(30000);
        if (!frame)
            return false;
        if (frame->type == kPayloadType)
            return true;
    }
}

void throughput(benchmark::State &state, bool proxied, int links, int size)
{
    // Enough large frames that one iteration outlasts the noise of a busy machine.
    const int frames = size > 100000 ? 64 : 2000;
    const QByteArray body(size, 'p');
    std::vector<wire::Socket> sockets;
    for (int i = 0; i < links; ++i)
        sockets.push_back(openLink(proxied));
    double seconds = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        std::vector<std::thread> threads;
        std::atomic<bool> ok {true};
        for (auto &socket : sockets) {
            threads.emplace_back([&] {
                for (int i = 0; i < frames; ++i)
                    if (!socket.send(kPayloadType, body))
                        ok = false;
            });
            threads.emplace_back([&] {
                for (int i = 0; i < frames; ++i)
                    if (!readPayload(socket))
                        ok = false;
            });
        }
        for (auto &t : threads)
            t.join();
        if (!ok)
            state.SkipWithError("a link failed");
        seconds += std::chrono::duration<double>(Clock::now() - start).count();
    }
    const double bytes = double(state.iterations()) * links * frames * size;
    state.SetBytesProcessed(int64_t(bytes));
    g_results[std::string(proxied ? "proxy" : "bare") + "_tp_" + std::to_string(links) + "_"
        + std::to_string(size)]
        = bytes / seconds;
}

void latency(benchmark::State &state, bool proxied, int size)
{
    const int rounds = size > 100000 ? 50 : 2000;
    const QByteArray body(size, 'l');
    wire::Socket socket = openLink(proxied);
    double seconds = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        for (int i = 0; i < rounds; ++i)
            if (!socket.send(kPayloadType, body) || !readPayload(socket))
                state.SkipWithError("the link failed");
        seconds += std::chrono::duration<double>(Clock::now() - start).count();
    }
    g_results[std::string(proxied ? "proxy" : "bare") + "_rt_" + std::to_string(size)]
        = seconds * 1e6 / (double(state.iterations()) * rounds);
}

// One side stops reading while 64 MiB come from the other; the most the
// proxy holds for the slow side, sampled while it waits and while it reads.
void bounds()
{
    for (const bool slowClient : {true, false}) {
        // A recorder of its own for this case, that does not echo.
        wire::Listener listener;
        g_proxy->addRecorder(echoRecorder(QStringLiteral("slow"), listener.port()));
        wire::Socket client = openLink(true, QStringLiteral("slow"));
        wire::Socket recorder = listener.accept();
        recorder.read(); // the proxy's login message
        wire::Socket &writer = slowClient ? recorder : client;
        wire::Socket &reader = slowClient ? client : recorder;
        const int frames = 64;
        std::thread writing([&] {
            const QByteArray body(1 << 20, 'b');
            for (int i = 0; i < frames; ++i)
                writer.send(kPayloadType, body);
        });
        qint64 most = 0;
        auto sample = [&] {
            const auto p = g_proxy->pending();
            most = std::max(most, slowClient ? p.first : p.second);
        };
        for (int i = 0; i < 50; ++i) {
            sample();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        for (int received = 0; received < frames && readPayload(reader); ++received)
            sample();
        writing.join();
        g_results[slowClient ? "bound_client" : "bound_recorder"] = double(most) / 1048576.0;
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    EchoRecorder recorder;
    BareRelay bare(recorder.port());
    ProxyHost proxy(QStringLiteral("bench"), QStringLiteral("pw"), {"bench", "slow"});
    proxy.addRecorder(echoRecorder(QStringLiteral("bench"), recorder.port()));
    g_recorder = &recorder;
    g_bare = &bare;
    g_proxy = &proxy;
    for (const int size : {1024, 1 << 20}) {
        for (const int links : {1, 16}) {
            for (const bool proxied : {false, true}) {
                const std::string name = std::string(proxied ? "proxy" : "bare")
                    + "/throughput/links:" + std::to_string(links)
                    + "/size:" + std::to_string(size);
                benchmark::RegisterBenchmark(name.c_str(),
                    [=](benchmark::State &state) { throughput(state, proxied, links, size); })
                    ->Iterations(3)
                    ->UseRealTime()
                    ->Unit(benchmark::kMillisecond);
            }
        }
        for (const bool proxied : {false, true}) {
            const std::string name
                = std::string(proxied ? "proxy" : "bare") + "/latency/size:" + std::to_string(size);
            benchmark::RegisterBenchmark(
                name.c_str(), [=](benchmark::State &state) { latency(state, proxied, size); })
                ->Iterations(3)
                ->UseRealTime()
                ->Unit(benchmark::kMillisecond);
        }
    }
    benchmark::RunSpecifiedBenchmarks();
    bounds();

    // Throughput: proxy over bare (aim: at least 0.7). Round trip: proxy over
    // bare, and the latency the proxy adds per frame.
    for (const int size : {1024, 1 << 20}) {
        for (const int links : {1, 16}) {
            const std::string key = "_tp_" + std::to_string(links) + "_" + std::to_string(size);
            if (g_results.count("proxy" + key) && g_results.count("bare" + key))
                std::printf("ratio throughput %7d B frames, %2d links      %.2f\n", size, links,
                    g_results["proxy" + key] / g_results["bare" + key]);
        }
        const std::string key = "_rt_" + std::to_string(size);
        if (g_results.count("proxy" + key) && g_results.count("bare" + key))
            std::printf("ratio round trip %7d B frames            %.2f (adds %.1f us per frame)\n",
                size, g_results["proxy" + key] / g_results["bare" + key],
                g_results["proxy" + key] - g_results["bare" + key]);
    }
    std::printf("most held for a slow client:   %.2f MiB\n", g_results["bound_client"]);
    std::printf("most held for a slow recorder: %.2f MiB\n", g_results["bound_recorder"]);
    g_proxy = nullptr;
    g_bare = nullptr;
    g_recorder = nullptr;
    return 0;
}
