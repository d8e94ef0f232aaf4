/*
 * start() brings up the application, two user groups with one user each, and the server, whose
 * port it keeps for client(). Clients reach the server over TCP, while the fixture's calls to
 * connect, disconnect or query the server object go through onNetwork(), which runs them on the
 * network manager's scheduler and waits. Client::run() may meet message frames before its
 * response; they wait in m_held until next() hands them out in order. stop() takes everything down
 * in a fixed order, after which start() may be called again.
 */
#pragma once
// The command server inside a running application with the real user
// manager, and a blocking client on 127.0.0.1 that speaks the command
// protocol's frames (built and read with the framework's codecs).

#include "server/commandserver/cmdserver.h"

#include "framework/cmd.h"
#include "framework/cmdservermessages.h"
#include "framework/cmdsocket.h"
#include "framework/frameworkappmodule.h"
#include "framework/iobinary.h"
#include "framework/msg.h"
#include "framework/networkmanager.h"
#include "media/mediaappmodule.h"
#include "server/messageproxy/msgproxyserver.h"
#include "server/users/usercache.h"
#include "server/users/usermanager.h"
#include "tests/support/server/messageproxy/wire.h"

#include "core/app.h"
#include "core/ifconnectionmanager.h"
#include "core/ifsettings.h"

#include "tests/support/appfixture.h"
#include "tests/support/logcapture.h"
#include "tests/support/runon.h"
#include "tests/support/waitfor.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <QtEndian>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace cmdtest {

const QString kOwner = QStringLiteral("tolmarc");
const QString kServerPath = QStringLiteral("object.network.server..tolmarc");
// The text of kServerPath with each dot turned into an underscore, the double dot included; the
// two change together.
const QString kSettingsGroup = QStringLiteral("object_network_server__tolmarc");

// One decoded message frame. When decoding fails, message is null, and id and path are filled only
// as far as decoding came.
struct Message
{
    QIfId id;
    QString path;
    QIfHolder<IfMsg> message;
    // The id is compared first, so a message of another type gives null instead of being read as
    // T's record.
    template <class T> typename T::Record *as() const
    {
        return id == T::InterfaceType::kId ? qMsgData<T>(message.get()) : nullptr;
    }
};

// A client of the command protocol on a plain blocking socket.
class Client
{
public:
    Client(IfIoManager *registry, quint16 port)
        : m_registry(registry)
        , m_socket(wire::Socket::connectTo(port))
    { }
    bool isOpen() const { return m_socket.isOpen(); }
    wire::Socket &socket() { return m_socket; }

    bool sendMessage(const QString &path, IfMsg *message)
    {
        QByteArray body;
        return QCmdSocket::buildMessageFrame(path, message, body)
            && m_socket.send(IfCmdSocket::MessageFrame, body);
    }
    // Only sends the login; the server's answer is still to be fetched with next(). logIn() does
    // both.
    bool login(const QString &login, const QString &password, qint32 authType = 0,
        const QByteArray &authData = {})
    {
        QIfHolder<QNetLoginMsg> message = qIoCreate<QNetLoginMsg>(m_registry);
        QNetLoginData &data = message->dataRecord();
        data.login = login;
        data.password = password;
        data.authType = authType;
        data.authData = authData;
        return sendMessage(QString(), message.get());
    }
    // Sends the request and waits for its response; -1 without one. Messages
    // that arrive meanwhile are kept for next().
    qint32 run(const QString &path, IfCmd *command, int timeoutMs = 10000)
    {
        // The request's number as 16 digits, 0000000000000001 for the first. The response is
        // matched by these bytes.
        const QByteArray requestId = QByteArray::number(++m_requests).rightJustified(16, '0');
        const qint64 size = command->requestSize();
        // The path goes out as UTF-16, and its length prefix counts bytes, not characters: a path
        // of 5 code units gives 10.
        const QByteArray pathBytes(
            reinterpret_cast<const char *>(path.utf16()), int(path.size() * 2));
        QByteArray body = requestId + command->interfaceId().toBytes();
        QByteArray length(4, Qt::Uninitialized);
        qToLittleEndian<qint32>(pathBytes.size(), length.data());
        body += length + pathBytes;
        QByteArray request(int(size), Qt::Uninitialized);
        // The writer fills the buffer in place, so requestSize() has to agree with what
        // writeRequest() writes.
        QIoBinaryWriter writer(request.data(), size);
        if (!command->writeRequest(writer)
            || !m_socket.send(IfCmdSocket::RequestFrame, body + request))
            return -1;
        // The timeout applies to each read, so other frames arriving meanwhile can stretch the
        // whole wait beyond timeoutMs.
        for (;;) {
            const auto frame = m_socket.read(timeoutMs);
            if (!frame)
                return -1;
            if (frame->type == IfCmdSocket::MessageFrame) {
                m_held.push_back(decode(frame->body));
                continue;
            }
            // A response starts with the 16 bytes of the request id and a 4-byte code, hence at
            // least 20 bytes. A late response to an earlier request has another id and is passed
            // over.
            if (frame->type != IfCmdSocket::ResponseFrame || frame->body.size() < 20
                || frame->body.left(16) != requestId)
                continue;
            const qint32 code = qFromLittleEndian<qint32>(frame->body.constData() + 16);
            // Only with code 1 is the rest of the frame read into the command. A result of -2
            // means that this data could not be read, while -1 stands for a failed send or no
            // response.
            if (code == 1) {
                QIoBinaryReader reader(frame->body.constData() + 20, frame->body.size() - 20);
                if (!command->readResponse(reader))
                    return -2;
            }
            return code;
        }
    }
    template <class T> qint32 run(const QString &path, QIfHolder<T> &command)
    {
        return run(path, static_cast<IfCmd *>(command.get()));
    }
    // The next message frame (acknowledgements are skipped).
    std::optional<Message> next(int timeoutMs = 10000)
    {
        // Messages set aside by run() come first, as they arrived before anything still unread in
        // the socket.
        if (!m_held.empty()) {
            Message m = std::move(m_held.front());
            m_held.erase(m_held.begin());
            return m;
        }
        for (;;) {
            const auto frame = m_socket.read(timeoutMs);
            if (!frame)
                return std::nullopt;
            if (frame->type == IfCmdSocket::MessageFrame)
                return decode(frame->body);
        }
    }
    // Logs in and takes the status and the schema; true for a status true.
    bool logIn(const QString &login, const QString &password)
    {
        if (!this->login(login, password))
            return false;
        // The status has to be the next message and the schema the one after it. Messages still
        // held from an earlier run() would be taken for them, so log in before sending requests.
        const auto status = next();
        if (!status || !status->as<QNetLoginStatusMsg>()
            || !status->as<QNetLoginStatusMsg>()->status)
            return false;
        const auto schema = next();
        return schema && schema->as<QNetSchemaMsg>();
    }
    bool waitForEnd(int timeoutMs = 10000) { return m_socket.waitForEnd(timeoutMs); }

private:
    Message decode(const QByteArray &body)
    {
        Message m;
        if (body.size() < 20)
            return m;
        // A message body is the 16-byte id, the path length in bytes as a little-endian 32-bit
        // number, the path in UTF-16 and then the message data.
        m.id = QIfId::fromBytes(body.left(16));
        const qint32 pathBytes = qFromLittleEndian<qint32>(body.constData() + 16);
        if (pathBytes < 0 || 20 + pathBytes > body.size())
            return m;
        m.path = QString(reinterpret_cast<const QChar *>(body.constData() + 20), pathBytes / 2);
        QIfHolder<IfMsgBase> created;
        if (!m_registry->createById(m.id, created.slot()))
            return m;
        m.message = created.template query<IfMsg>();
        if (m.message) {
            // The data fills the rest of the body: after a path of 10 bytes it starts at offset
            // 30.
            QIoBinaryReader reader(body.constData() + 20 + pathBytes, body.size() - 20 - pathBytes);
            // A message that was read only in part is dropped rather than handed to the test half
            // filled; id and path stay set.
            if (!m.message->readData(reader))
                m.message = nullptr;
        }
        return m;
    }

    IfIoManager *m_registry;
    wire::Socket m_socket;
    int m_requests = 0;
    std::vector<Message> m_held;
};

// Loads the machine with busy threads on all its cores but a few, until it
// is destroyed or its time is up, whichever comes first.
class CpuHog
{
public:
    explicit CpuHog(int seconds, int spare = 3)
    {
        // With 8 cores and the default spare of 3, 5 threads run; with 4 cores or fewer, one does.
        const int count = qMax(1, QThread::idealThreadCount() - spare);
        for (int i = 0; i < count; ++i)
            m_threads.emplace_back([this, seconds] {
                QElapsedTimer clock;
                clock.start();
                // Being volatile, the sum must really be computed, so the compiler cannot remove
                // the loop.
                volatile quint64 sink = 0;
                // Flag and clock are checked once per 100000 additions, which keeps the thread
                // calculating and still ends it soon. Relaxed order is enough, as the flag guards
                // no other data.
                while (!m_stop.load(std::memory_order_relaxed)
                    && !clock.hasExpired(qint64(seconds) * 1000))
                    for (int k = 0; k < 100000; ++k)
                        sink = sink + quint64(k);
            });
    }
    ~CpuHog()
    {
        // Set before joining; otherwise the joins would last until the threads' time is up.
        m_stop = true;
        for (std::thread &thread : m_threads)
            thread.join();
    }
    CpuHog(const CpuHog &) = delete;
    CpuHog &operator=(const CpuHog &) = delete;
    int threads() const { return int(m_threads.size()); }

private:
    std::atomic<bool> m_stop {false};
    std::vector<std::thread> m_threads;
};

// No SetUp() starts the server: each case calls start() or startLoggedIn() itself, after any
// preparation it needs. TearDown() stops whatever is running.
class CmdServerTest : public ::testing::Test
{
protected:
    // Further plug-ins of a test, added before and after the user manager.
    virtual void addPluginsBefore() { }
    virtual void addPluginsAfter() { }
    // Returns only after f has run, so the callers' lambdas may capture locals by reference. Needs
    // a running m_app.
    template <class F> auto onNetwork(F f) -> std::invoke_result_t<F &>
    {
        return tolmarc::test::runOn(m_app->networkManagerObject()->scheduler(), std::move(f));
    }
    // options: extra command-line options; settings: values of the server
    // object's group written before it connects.
    void start(const QStringList &options = {}, const QVariantHash &settings = {})
    {
        const QString rights = m_fixture.applicationPath() + QStringLiteral("/access_rights.xml");
        // QFile::copy() does not overwrite, so a file left by an earlier start() would make the
        // copy fail.
        QFile::remove(rights); // a start after stop()
        ASSERT_TRUE(QFile::copy(QStringLiteral(TOLMARC_ACCESS_RIGHTS_FILE), rights));
        m_app = m_fixture.make(QStringList {"-tolmarc.proxyPort", "0"} + options);
        // Set before the plug-ins are added, so what they log from then on is captured too.
        m_app->log()->setFilter(&m_log);
        addPluginsBefore();
        m_users = new QUserManager(kOwner);
        ASSERT_TRUE(m_app->pluginManagerObject().addPlugin(m_users));
        addPluginsAfter();
        m_app->initApplication();
        // The settings groups belong to the connected profile.
        ASSERT_TRUE(m_app->connectionManager()->connect(kOwner, QString(), QString()));

        QUserGroupInfo admins;
        admins.id = 1;
        admins.name = QStringLiteral("Admins");
        QUserGroupDevice device;
        device.device = kOwner;
        device.admin = true;
        admins.devices.append(device);
        m_users->cache().setGroup(admins);
        QUserGroupInfo operators;
        operators.id = 2;
        operators.name = QStringLiteral("Operators");
        // The same device entry is reused with the admin flag off, so the two groups differ in
        // their rights on kOwner, not in the device they name.
        device.admin = false;
        operators.devices.append(device);
        m_users->cache().setGroup(operators);
        addUser(QStringLiteral("admin"), QStringLiteral("admin-pass"), 1);
        addUser(QStringLiteral("op"), QStringLiteral("op-pass"), 2);

        IfSettings *group = nullptr;
        ASSERT_TRUE(m_app->settingsManager()->globalGroup(kSettingsGroup, &group));
        QIfHolder<IfSettings> held = QIfHolder<IfSettings>::adopt(group);
        // Port 0 lets the system pick a free port, which port() reads back once the server
        // listens. The caller's settings are written after these two values and can replace them.
        held->setValue(QStringLiteral("port"), 0);
        held->setValue(QStringLiteral("interface"), QStringLiteral("127.0.0.1"));
        for (auto it = settings.begin(); it != settings.end(); ++it)
            held->setValue(it.key(), it.value());
        held->sync();

        // The server's clock is the real time plus m_shift, so a case can move it without waiting:
        // a shift of 60000 puts the server one minute ahead.
        m_server = std::make_unique<QTolmarcCmdServer>(m_app.get(), kOwner, QCmdServerClock([this] {
            return QDateTime::currentMSecsSinceEpoch() + m_shift.load();
        }));
        m_app->networkManager()->addPlugin(m_server.get());
        onNetwork([&] {
            // Connects only if adding the plug-in has not already made the server listen. Check
            // and call run in one task, so no other task of that thread comes between them.
            if (!m_server->isListening())
                m_server->connect();
        });
        m_port = port();
    }
    void TearDown() override { stop(); }
    // Ends what start() began, so that a case can start again.
    void stop()
    {
        // Makes a second call harmless, such as TearDown() after a case that called stop() itself.
        if (!m_app)
            return;
        // The server is null when start() ended early at a failed assertion.
        if (m_server) {
            // Disconnecting needs the network scheduler, so it comes before exitApplication(). The
            // server object is destroyed after that but before m_app, to which it was given a
            // plain pointer.
            onNetwork([&] { m_server->disconnect(); });
            m_app->networkManager()->removePlugin(m_server.get());
        }
        m_app->exitApplication();
        m_server.reset();
        m_app->log()->setFilter(nullptr);
        m_app.reset();
        // Emptied so that logged() does not find lines of the previous run after a new start().
        m_log.clear();
    }
    void addUser(const QString &login, const QString &password, qint64 group)
    {
        QUserInfo user;
        user.login = login;
        // The user record holds the password's MD5 form, while Client::login() sends the plain
        // text.
        user.passwordMd5 = QUserCache::passwordMd5(password);
        user.groupId = group;
        ASSERT_TRUE(m_users->cache().setUser(user));
    }
    quint16 port()
    {
        return onNetwork([&] { return m_server->localPort(); });
    }
    int connections()
    {
        return onNetwork([&] { return m_server->connectionCount(); });
    }
    std::unique_ptr<Client> client()
    {
        return std::make_unique<Client>(m_app->ioManager(), m_port);
    }
    // Starts the server with the administrator ("admin") and the operator
    // ("op") logged in, each on a connection of its own.
    void startLoggedIn(std::unique_ptr<Client> &admin, std::unique_ptr<Client> &op)
    {
        // The clients are handed back through references because ASSERT_TRUE needs a function that
        // returns void.
        start();
        admin = client();
        ASSERT_TRUE(admin->logIn("admin", "admin-pass"));
        op = client();
        ASSERT_TRUE(op->logIn("op", "op-pass"));
    }
    bool logged(const QString &text)
    {
        // Looks once at the "source: message" lines and does not wait, so for an entry that
        // another thread is about to write the caller has to poll.
        for (const QString &line : m_log.entries())
            if (line.contains(text))
                return true;
        return false;
    }
    template <class T> QIfHolder<T> make() { return qIoCreate<T>(m_app->ioManager()); }

    tolmarc::test::AppFixture m_fixture {{qFrameworkAppModule(), qMediaAppModule()}};
    // Declared before m_app and so destroyed after it, since the application's log is given a
    // plain pointer to this filter.
    QTestLogCapture m_log;
    std::unique_ptr<QApp> m_app;
    QUserManager *m_users = nullptr;
    std::unique_ptr<QTolmarcCmdServer> m_server;
    // Milliseconds added to the server's clock. Atomic, because the clock may be read on another
    // thread than the test's. stop() does not reset it, so a shift carries over into the next
    // start().
    std::atomic<qint64> m_shift {0};
    quint16 m_port = 0;
};

} // namespace cmdtest
