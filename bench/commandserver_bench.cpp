// The client command server against bare Asio references on 127.0.0.1:
//  - command round trip: one login, then an empty command (NetGetCmdServerInfo
//    on the server object) with 1 and 64 outstanding, against a bare server
//    that answers each request frame with a response frame of the same size;
//  - fan-out: one published message to 100 logged-in connections, against a
//    bare server that writes the same frame to 100 sockets.
//  - the same round trip through the program: Tolmarc -c started from an
//    application folder of its own with every listener on a free loopback
//    port, one client logged in on its local configuration port (a new
//    installation has no users for the command port), the same empty
//    command, 1 and 64 outstanding, against the same bare server.
// The same blocking client measures both sides; the ratios (ours / bare) are
// printed at the end.

#include "server/commandserver/cmdserver.h"

#include "framework/cmd.h"
#include "framework/cmdservermessages.h"
#include "framework/cmdsocket.h"
#include "framework/frameworkappmodule.h"
#include "framework/iotype.h"
#include "framework/msg.h"
#include "framework/networkmanager.h"
#include "media/mediaappmodule.h"
#include "server/users/usercache.h"
#include "server/users/usermanager.h"
#include "tests/support/server/messageproxy/wire.h"

#include "core/app.h"
#include "core/ifconnectionmanager.h"
#include "core/ifdeviceinfo.h"
#include "core/ifdevicemanager.h"
#include "core/ifsettings.h"
#include "core/objectproxyobserver.h"

#include "bench/benchprogram.h"
#include "tests/support/appfixture.h"
#include "tests/support/runon.h"

#include <boost/asio.hpp>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QtEndian>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
using boost::asio::ip::tcp;

// Commands per measurement, not batches: 64 outstanding makes 2000 / 64 = 31 batches, which is
// 1,984 commands.
constexpr int kRounds = 2000;
constexpr int kFanOut = 100;
constexpr int kFanRounds = 200;
const QString kPath = QStringLiteral("object.network.server..tolmarc");

// Builds a request body: 16 digits as the command's id (index 5 gives 0000000000000005), the
// interface id, the path's length and the path in UTF-16. The frame header is not part of it;
// roundTrips() puts it in front.
QByteArray requestFrameBody(int index, IfIoManager *registry)
{
    QIfHolder<QNetGetCmdServerInfo> command = qIoCreate<QNetGetCmdServerInfo>(registry);
    QByteArray body = QByteArray::number(index).rightJustified(16, '0');
    body += command->interfaceId().toBytes();
    QByteArray length(4, Qt::Uninitialized);
    // The length counts bytes, not characters: the 30 characters of kPath give 60.
    qToLittleEndian<qint32>(kPath.size() * 2, length.data());
    body += length;
    body += QByteArray(reinterpret_cast<const char *>(kPath.utf16()), kPath.size() * 2);
    return body;
}

// Sends n requests, then reads n responses; microseconds per command.
double roundTrips(wire::Socket &socket, const std::vector<QByteArray> &frames, int outstanding)
{
    // All requests of a batch are joined once, before the clock starts, so building them is not
    // measured. The caller has to supply at least as many frames as are outstanding.
    QByteArray batch;
    for (int i = 0; i < outstanding; ++i) {
        const QByteArray &body = frames[size_t(i)];
        QByteArray header(8, Qt::Uninitialized);
        // The header is two little-endian 32-bit numbers, the frame type and then the size of the
        // body without the header.
        qToLittleEndian<qint32>(IfCmdSocket::RequestFrame, header.data());
        qToLittleEndian<qint32>(body.size(), header.data() + 4);
        batch += header + body;
    }
    const auto start = Clock::now();
    for (int round = 0; round < kRounds / outstanding; ++round) {
        // A whole batch goes out before anything is read, and the next one waits for the last
        // answer. The number in flight thus falls from outstanding to zero in each round and is
        // not topped up.
        socket.sendAll(batch.constData(), batch.size());
        for (int i = 0; i < outstanding;) {
            const auto frame = socket.read();
            if (!frame)
                return -1;
            // Frames of other types are read and skipped. Responses are only counted, not matched
            // to their requests by id.
            if (frame->type == IfCmdSocket::ResponseFrame)
                ++i;
        }
    }
    const double us = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
    // Divides by the commands really sent, 1,984 for 64 outstanding, since the integer division
    // drops the remainder.
    return us / double((kRounds / outstanding) * outstanding);
}

// A bare Asio server: answers every request frame with a response frame of
// responseSize body bytes, or (fan-out) writes one frame to all sockets.
class BareServer
{
public:
    // Port 0 lets the system pick a free one, which port() reports. The first accept is queued
    // before the thread starts; without it run() would find no work and return at once.
    explicit BareServer(int responseSize)
        : m_acceptor(m_io, tcp::endpoint(boost::asio::ip::address_v4::loopback(), 0))
        , m_responseSize(responseSize)
    {
        accept();
        m_thread = std::thread([this] { m_io.run(); });
    }
    // The thread has ended before the members go, so no handler can run on sockets that are being
    // destroyed.
    ~BareServer()
    {
        m_io.stop();
        m_thread.join();
    }
    quint16 port() const { return m_acceptor.local_endpoint().port(); }
    // Counts the connections accepted so far; closed ones are not taken out. The list belongs to
    // the io thread, so it is read there through run().
    size_t sessions()
    {
        size_t n = 0;
        run([&] { n = m_sockets.size(); });
        return n;
    }
    // Returns once the write is posted, without waiting for it. Each write's handler shares the
    // one copy of the frame and keeps it alive until the last socket is done.
    void broadcast(const QByteArray &frame)
    {
        boost::asio::post(m_io, [this, frame] {
            auto data = std::make_shared<QByteArray>(frame);
            for (auto &socket : m_sockets)
                boost::asio::async_write(*socket,
                    boost::asio::buffer(data->constData(), data->size()),
                    [data](boost::system::error_code, size_t) {});
        });
    }

private:
    // Runs f on the io thread and blocks until it has finished, which is why capturing by
    // reference works. Called from the io thread itself, it would wait forever.
    template <class F> void run(F f)
    {
        std::promise<void> done;
        boost::asio::post(m_io, [&] {
            f();
            done.set_value();
        });
        done.get_future().wait();
    }
    // Queues itself again after each connection, failed ones included, so the io context keeps
    // having work until it is stopped.
    void accept()
    {
        m_acceptor.async_accept([this](boost::system::error_code ec, tcp::socket socket) {
            if (!ec) {
                // Otherwise the system may hold back small answers to join them, and the delay
                // would show up in the reference times.
                socket.set_option(tcp::no_delay(true));
                auto held = std::make_shared<tcp::socket>(std::move(socket));
                m_sockets.push_back(held);
                readHeader(held, std::make_shared<std::vector<char>>(8));
            }
            accept();
        });
    }
    // One step of a connection's endless loop: header, body, answer, next header. The handlers'
    // copies of the pointers keep the buffer alive; a read error ends the loop by not queuing
    // another read.
    void readHeader(std::shared_ptr<tcp::socket> socket, std::shared_ptr<std::vector<char>> buffer)
    {
        buffer->resize(8);
        boost::asio::async_read(*socket, boost::asio::buffer(*buffer),
            [this, socket, buffer](boost::system::error_code ec, size_t) {
                if (ec)
                    return;
                const qint32 length = qFromLittleEndian<qint32>(buffer->data() + 4);
                // Resizing may move the storage, so the length is taken out first and the address
                // for the body read is formed afterwards.
                buffer->resize(size_t(8 + std::max(0, length)));
                boost::asio::async_read(*socket, boost::asio::buffer(buffer->data() + 8, length),
                    [this, socket, buffer](boost::system::error_code ec2, size_t) {
                        if (ec2)
                            return;
                        // Header of 8 bytes, then 16 of id and 4 of result code, then zeros in
                        // place of a response. With a responseSize of 100 the answer has 128 bytes
                        // and its length field says 120.
                        auto answer = std::make_shared<QByteArray>(8 + 20 + m_responseSize, '\0');
                        qToLittleEndian<qint32>(IfCmdSocket::ResponseFrame, answer->data());
                        qToLittleEndian<qint32>(20 + m_responseSize, answer->data() + 4);
                        // The request's id goes back unchanged, as the first 16 bytes of the
                        // answer's body.
                        std::memcpy(answer->data() + 8, buffer->data() + 8, 16);
                        // Offset 24 is the 8-byte header plus the 16-byte id, the place where
                        // firstResultCode() looks for the code.
                        qToLittleEndian<qint32>(1, answer->data() + 24);
                        boost::asio::async_write(*socket,
                            boost::asio::buffer(answer->constData(), answer->size()),
                            [answer](boost::system::error_code, size_t) {});
                        readHeader(socket, buffer);
                    });
            });
    }

    // Declared first and so destroyed last, after the acceptor and the sockets that depend on it.
    boost::asio::io_context m_io;
    tcp::acceptor m_acceptor;
    int m_responseSize;
    std::vector<std::shared_ptr<tcp::socket>> m_sockets;
    std::thread m_thread;
};

// Microseconds until every client has the next frame.
double fanOutOnce(std::vector<wire::Socket> &clients, const std::function<void()> &publish)
{
    // The time covers the publish call too and ends with the last client. Clients are read in
    // turn; frames for later ones wait in their socket buffers, so the order hardly matters.
    const auto start = Clock::now();
    publish();
    for (wire::Socket &client : clients) {
        for (;;) {
            const auto frame = client.read();
            if (!frame)
                return -1;
            // Any message frame ends the wait, so one left over from before would be taken for the
            // published one. This is why main() reads the schema change from every client
            // beforehand.
            if (frame->type == IfCmdSocket::MessageFrame)
                break;
        }
    }
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

// Logs in as the server's administrator unless another login is given.
bool logIn(wire::Socket &socket, IfIoManager *registry,
    const QString &user = QStringLiteral("admin"),
    const QString &password = QStringLiteral("admin-pass"))
{
    // The login travels as a message with an empty path, not as a request, so no response frame is
    // awaited.
    QIfHolder<QNetLoginMsg> login = qIoCreate<QNetLoginMsg>(registry);
    login->dataRecord().login = user;
    login->dataRecord().password = password;
    QByteArray body;
    if (!QCmdSocket::buildMessageFrame(QString(), login.get(), body)
        || !socket.send(IfCmdSocket::MessageFrame, body))
        return false;
    // Both messages are consumed here, so that they are not found by a later read that looks for a
    // message frame. Frames of other types do not count.
    for (int messages = 0; messages < 2;) { // status and schema
        const auto frame = socket.read();
        if (!frame)
            return false;
        messages += frame->type == IfCmdSocket::MessageFrame;
    }
    return true;
}

// The result code of the first response to the frame, for the record.
qint32 firstResultCode(wire::Socket &socket, const QByteArray &body)
{
    // Also -1 when sending or reading fails, so that value does not tell a failure from a result
    // code.
    if (!socket.send(IfCmdSocket::RequestFrame, body))
        return -1;
    for (;;) {
        const auto frame = socket.read();
        if (!frame)
            return -1;
        // The body has to hold the 16-byte id and the 4-byte code behind it before the code can be
        // read.
        if (frame->type == IfCmdSocket::ResponseFrame && frame->body.size() >= 20)
            return qFromLittleEndian<qint32>(frame->body.constData() + 16);
    }
}

// Takes a copy, so the caller's order stays. For an even count it is the upper of the two middle
// values: index 100 of 200 rounds. No values give 0.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication qt(argc, argv);
    tolmarc::test::AppFixture fixture {{qFrameworkAppModule(), qMediaAppModule()}};
    // Put into the application folder before the application is made and initialised.
    QFile::copy(QStringLiteral(TOLMARC_ACCESS_RIGHTS_FILE),
        fixture.applicationPath() + QStringLiteral("/access_rights.xml"));
    std::unique_ptr<QApp> app
        = fixture.make({"-tolmarc.proxyPort", "0", "-tolmarc.loginTimeoutMs", "0"});
    auto *users = new QUserManager(QStringLiteral("tolmarc"));
    // Added before initApplication(), so the user manager is there when the plugins are
    // initialised.
    app->pluginManagerObject().addPlugin(users);
    app->initApplication();
    app->connectionManager()->connect(QStringLiteral("tolmarc"), QString(), QString());
    QUserGroupInfo admins;
    // The user below joins this group through groupId 1, which makes it an administrator of the
    // device.
    admins.id = 1;
    QUserGroupDevice device;
    device.device = QStringLiteral("tolmarc");
    device.admin = true;
    admins.devices.append(device);
    users->cache().setGroup(admins);
    QUserInfo admin;
    admin.login = QStringLiteral("admin");
    // The cache holds the MD5 form while logIn() sends the password itself, so this has to agree
    // with the default there.
    admin.passwordMd5 = QUserCache::passwordMd5(QStringLiteral("admin-pass"));
    admin.groupId = 1;
    users->cache().setUser(admin);
    IfSettings *group = nullptr;
    app->settingsManager()->globalGroup(QStringLiteral("object_network_server__tolmarc"), &group);
    QIfHolder<IfSettings> settings = QIfHolder<IfSettings>::adopt(group);
    // The system picks a free port, read back below through localPort(). The settings are written
    // before the server that uses them is made.
    settings->setValue(QStringLiteral("port"), 0);
    settings->setValue(QStringLiteral("interface"), QStringLiteral("127.0.0.1"));
    settings->sync();

    auto server = std::make_unique<QTolmarcCmdServer>(app.get(), QStringLiteral("tolmarc"));
    // The manager gets a plain pointer while the unique_ptr here keeps ownership, so the plugin
    // has to be removed before the server is reset.
    app->networkManager()->addPlugin(server.get());
    IfTaskScheduler *network = app->networkManagerObject()->scheduler();
    // The server is used on the network scheduler. It is connected only if it is not listening
    // already, and its port is read after that.
    const quint16 port = tolmarc::test::runOn(network, [&] {
        if (!server->isListening())
            server->connect();
        return server->localPort();
    });
    IfIoManager *registry = app->ioManager();
    std::vector<QByteArray> frames;
    // As many as the largest number outstanding, each with its own id.
    for (int i = 0; i < 64; ++i)
        frames.push_back(requestFrameBody(i, registry));

    // The response body of the empty command, for the bare server.
    QIfHolder<QNetGetCmdServerInfo> sample = qIoCreate<QNetGetCmdServerInfo>(registry);
    // Filled in before the size is taken, so that the bare server's answers are as long as real
    // ones.
    qCmdResponse<QNetGetCmdServerInfo>(sample.get())->info.networkInterface
        = QStringLiteral("127.0.0.1");
    BareServer bare(int(sample->responseSize()));

    wire::Socket ours = wire::Socket::connectTo(port);
    if (!logIn(ours, registry)) {
        std::fprintf(stderr, "login failed\n");
        return 1;
    }
    wire::Socket reference = wire::Socket::connectTo(bare.port());
    double ratio1 = 0, ratio64 = 0;
    for (const int outstanding : {1, 64}) {
        // The first pass on each side is thrown away, so that first-use costs stay out of the
        // figures.
        roundTrips(ours, frames, outstanding); // warm-up
        roundTrips(reference, frames, outstanding);
        // Times are divided as ours / bare, so above 1 means slower: 30 us against 20 us gives
        // 1.50.
        const double a = roundTrips(ours, frames, outstanding);
        const double b = roundTrips(reference, frames, outstanding);
        std::printf(
            "command round trip, %2d outstanding: ours %.2f us, bare %.2f us\n", outstanding, a, b);
        (outstanding == 1 ? ratio1 : ratio64) = a / b;
    }

    // The same round trip through the program.
    double program1 = 0, program64 = 0;
    {
        // Lives only in this block, so the process has been stopped before the fan-out is
        // measured.
        BenchProgram program;
        const quint16 localPort = program.start() ? program.listeningPort("ConfigCmdServer") : 0;
        // A failure here is reported but does not end the run; the two program ratios then stay at
        // 0.
        if (localPort == 0) {
            std::fprintf(stderr, "the program did not start\n");
        } else {
            wire::Socket local = wire::Socket::connectTo(localPort);
            if (!logIn(
                    local, registry, QStringLiteral("localConfiguration"), QStringLiteral("any"))) {
                std::fprintf(stderr, "login on the program's local port failed\n");
            } else {
                std::printf("through the program: the empty command answers %d\n",
                    firstResultCode(local, frames[0]));
                for (const int outstanding : {1, 64}) {
                    roundTrips(local, frames, outstanding); // warm-up
                    // The reference is measured again beside the program, so both sides of this
                    // ratio come from the same stretch of time.
                    roundTrips(reference, frames, outstanding);
                    const double a = roundTrips(local, frames, outstanding);
                    const double b = roundTrips(reference, frames, outstanding);
                    std::printf("command round trip through the program, %2d outstanding: ours "
                                "%.2f us, bare %.2f us\n",
                        outstanding, a, b);
                    (outstanding == 1 ? program1 : program64) = a / b;
                }
            }
        }
    }

    // Fan-out of one published message to 100 logged-in connections.
    IfDeviceInfo *info = nullptr;
    app->deviceManager()->device(QStringLiteral("tolmarc"), &info);
    QIfHolder<IfDeviceInfo> description = QIfHolder<IfDeviceInfo>::adopt(info);
    // With the device name this becomes object.bench..tolmarc, the path the observer attaches to
    // below, so the object is added first.
    description->addObject(
        QStringLiteral("View"), QStringLiteral("object.bench"), QStringLiteral("Bench"), QString());
    std::vector<wire::Socket> clients;
    for (int i = 0; i < kFanOut; ++i) {
        clients.push_back(wire::Socket::connectTo(port));
        logIn(clients.back(), registry);
    }
    // The schema change of the new object reaches every client first.
    for (wire::Socket &client : clients)
        client.read();
    // Bound to the network scheduler; attaching, publishing and detaching all go through runOn()
    // to get there.
    QObjectProxyObserver observer(network, QStringLiteral("tolmarc"));
    tolmarc::test::runOn(network,
        [&] { return observer.attachPath(app->objectManager(), "object.bench..tolmarc"); });
    QIfHolder<QNetSchemaMsg> message = qIoCreate<QNetSchemaMsg>(registry);
    // The text only gives the message its size; its meaning plays no part.
    message->dataRecord().schema = QString(100, QLatin1Char('m'));
    QByteArray frameBody;
    // The same message and path as a ready frame, so that both servers send the same content to
    // each client.
    QCmdSocket::buildMessageFrame(
        QStringLiteral("object.bench..tolmarc"), message.get(), frameBody);
    QByteArray frame(8, Qt::Uninitialized);
    qToLittleEndian<qint32>(IfCmdSocket::MessageFrame, frame.data());
    qToLittleEndian<qint32>(frameBody.size(), frame.data() + 4);
    frame += frameBody;

    std::vector<wire::Socket> bareClients;
    for (int i = 0; i < kFanOut; ++i)
        bareClients.push_back(wire::Socket::connectTo(bare.port()));
    // A connect can succeed before the server's accept handler has run. A broadcast sent too early
    // would miss those sockets, and fanOutOnce() would wait for them in vain. The one extra
    // session is the round-trip reference.
    while (bare.sessions() < size_t(kFanOut + 1))
        QThread::msleep(1);
    std::vector<double> oursFan, bareFan;
    // The two sides take turns, so a change in the machine's load falls on both.
    for (int round = 0; round < kFanRounds; ++round) {
        oursFan.push_back(fanOutOnce(clients, [&] {
            // Handing the publish over to the network thread is part of the measured time, as is
            // the post to the io thread in broadcast().
            tolmarc::test::runOn(network, [&] { return observer.publish(message.get()); });
        }));
        bareFan.push_back(fanOutOnce(bareClients, [&] { bare.broadcast(frame); }));
    }
    // A few rounds disturbed by the system hardly move the median, whereas they would shift a
    // mean.
    const double fanOurs = median(oursFan);
    const double fanBare = median(bareFan);
    std::printf("fan-out to %d connections (median): ours %.1f us, bare %.1f us\n", kFanOut,
        fanOurs, fanBare);
    std::printf("ratio command round trip, 1 outstanding   %.2f\n", ratio1);
    std::printf("ratio command round trip, 64 outstanding  %.2f\n", ratio64);
    std::printf("ratio fan-out to 100 connections          %.2f\n", fanOurs / fanBare);
    std::printf("ratio round trip through the program, 1   %.2f\n", program1);
    std::printf("ratio round trip through the program, 64  %.2f\n", program64);

    // Shutdown runs inwards: the observer leaves its object first, then the server disconnects on
    // the scheduler it was connected on, and only then is the plugin removed.
    tolmarc::test::runOn(network, [&] { return observer.detach(); });
    tolmarc::test::runOn(network, [&] {
        server->disconnect();
        return true;
    });
    app->networkManager()->removePlugin(server.get());
    app->exitApplication();
    server.reset();
    // These holders would normally go at the end of main(), after the explicit app.reset(). They
    // are emptied by hand so that nothing obtained from the application outlives it.
    settings = nullptr;
    description = nullptr;
    message = nullptr;
    sample = nullptr;
    app.reset();
    return 0;
}
