// The local configuration server on 127.0.0.1: the fixed login with and
// without a stored local password, the throttle, commands without a user
// context and the complete schema.

#include "tests/support/server/commandserver/cmdserverfixture.h"

#include "server/commandserver/configcmdserver.h"
#include "server/users/localconfpassword.h"

#include "core/ifdeviceinfo.h"
#include "core/ifdevicemanager.h"
#include "core/objectproxyobserver.h"
#include "framework/protectedvalue.h"

#include <QElapsedTimer>
#include <QSettings>
#include <QTemporaryDir>

#include <iostream>
#include <optional>
#include <thread>

using namespace cmdtest;
using tolmarc::test::waitFor;

namespace {

class ConfigServerTest : public CmdServerTest
{
protected:
    void startLocal(const QString &password, const QStringList &options = {})
    {
        start(options);
        if (!password.isEmpty()) {
            QLocalConfigurationPassword store(m_app->settingsManager()->root());
            ASSERT_TRUE(store.store(password));
        }
        m_local = std::make_unique<QConfigCmdServer>(m_app.get(), kOwner, 0, true);
        m_app->networkManager()->addPlugin(m_local.get());
        m_localPort = onNetwork([&] {
            if (!m_local->localPort())
                m_local->connect();
            return m_local->localPort();
        });
        ASSERT_NE(m_localPort, 0);
    }
    void TearDown() override
    {
        if (m_local) {
            onNetwork([&] { m_local->disconnect(); });
            m_app->networkManager()->removePlugin(m_local.get());
        }
        CmdServerTest::TearDown();
        m_local.reset();
    }
    std::unique_ptr<Client> local()
    {
        return std::make_unique<Client>(m_app->ioManager(), m_localPort);
    }

    std::unique_ptr<QConfigCmdServer> m_local;
    quint16 m_localPort = 0;
};

TEST_F(ConfigServerTest, FixedLoginWithAndWithoutAStoredPassword)
{
    for (const QString &stored : {QString(), QStringLiteral("local-secret")}) {
        SCOPED_TRACE(stored.toStdString());
        m_log.clear();
        startLocal(stored);
        EXPECT_EQ(
            logged(QStringLiteral("No local configuration password is set")), stored.isEmpty());
        const struct
        {
            const char *login;
            const char *password;
            bool accepted;
        } cases[] = {
            {"localConfiguration", "local-secret", true},
            {"localConfiguration", "anything", stored.isEmpty()},
            {"admin", "local-secret", false},
        };
        for (const auto &c : cases) {
            SCOPED_TRACE(c.login + std::string("/") + c.password);
            auto peer = local();
            auto early = make<QNetGetCmdServerInfo>();
            EXPECT_EQ(peer->run(kServerPath, early), QCmdResult::PermissionDenied);
            ASSERT_TRUE(peer->login(c.login, c.password));
            const auto status = peer->next();
            ASSERT_TRUE(status && status->as<QNetLoginStatusMsg>());
            EXPECT_EQ(status->as<QNetLoginStatusMsg>()->status, c.accepted);
            if (!c.accepted) {
                EXPECT_TRUE(peer->waitForEnd());
                continue;
            }
            // The complete schema, and commands without a user context pass
            // the administrator rule of the command server's object.
            const auto schema = peer->next();
            ASSERT_TRUE(schema && schema->as<QNetSchemaMsg>());
            EXPECT_TRUE(schema->as<QNetSchemaMsg>()->schema.contains(
                QStringLiteral("object.network.server")));
            auto info = make<QNetGetCmdServerInfo>();
            EXPECT_EQ(peer->run(kServerPath, info), QCmdResult::Succeeded);
        }
        TearDown();
        m_local.reset();
        m_app.reset();
        m_server.reset();
        QFile::remove(m_fixture.applicationPath() + QStringLiteral("/access_rights.xml"));
    }
}

TEST_F(ConfigServerTest, FailedLoginsGoThroughATableOfTheirOwn)
{
    startLocal(QStringLiteral("local-secret"), {"-users.loginFailureLimit", "2"});
    auto attempt = [&](const char *password) {
        auto peer = local();
        EXPECT_TRUE(peer->login("localConfiguration", password));
        const auto status = peer->next();
        EXPECT_TRUE(status && status->as<QNetLoginStatusMsg>());
        const QNetLoginStatus result = status && status->as<QNetLoginStatusMsg>()
            ? *status->as<QNetLoginStatusMsg>()
            : QNetLoginStatus();
        if (!result.status)
            EXPECT_TRUE(peer->waitForEnd());
        return result;
    };
    // The console's first automatic try with its built-in password, and
    // failures of the same name from loopback on the command port, do not
    // lock this port.
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(attempt("trimbelvax").status);
    const QString loopback = QStringLiteral("127.0.0.1");
    for (int i = 0; i < 3; ++i)
        m_users->loginResult(
            QLoginEntry::Command, loopback, QStringLiteral("localConfiguration"), false);
    EXPECT_TRUE(attempt("local-secret").status);

    for (int i = 0; i < 2; ++i) {
        const QNetLoginStatus refused = attempt("wrong");
        EXPECT_FALSE(refused.status);
        EXPECT_EQ(refused.reason, 0);
    }
    // Locked out: even the right password is refused for now, and the
    // status says why and for how long.
    const QNetLoginStatus locked = attempt("local-secret");
    EXPECT_FALSE(locked.status);
    EXPECT_EQ(locked.reason, kNetLoginLocked);
    EXPECT_EQ(locked.data.timeout, 300);
    EXPECT_EQ(locked.data.message, QStringLiteral("Too many failed logins: locked for 300 s more"));
    EXPECT_TRUE(logged(QStringLiteral(
        "Login `localConfiguration` from 127.0.0.1 refused on the local configuration port")));
}

TEST_F(ConfigServerTest, AStoredPasswordThatDoesNotOpenRefusesEveryLogin)
{
    // A value made under another key: the key file was replaced (or lost and
    // made anew) since the password was stored.
    QTemporaryDir other;
    QProtectedValues otherKey(other.filePath(QStringLiteral("protection.key")));
    QString stored;
    ASSERT_TRUE(otherKey.protect(QStringLiteral("local-secret"), &stored).ok());
    start();
    {
        QSettings settings(
            m_app->settingsManager()->root() + QStringLiteral("/TM/NetworkServer.ini"),
            QSettings::IniFormat);
        settings.setValue(QStringLiteral("parameter1"), stored.toUtf8());
    }
    m_local = std::make_unique<QConfigCmdServer>(m_app.get(), kOwner, 0, true);
    m_app->networkManager()->addPlugin(m_local.get());
    m_localPort = onNetwork([&] {
        m_local->connect();
        return m_local->localPort();
    });
    ASSERT_NE(m_localPort, 0);
    EXPECT_FALSE(logged(QStringLiteral("No local configuration password is set")));
    for (const char *password : {"local-secret", "anything", ""}) {
        SCOPED_TRACE(password);
        auto peer = local();
        ASSERT_TRUE(peer->login("localConfiguration", password));
        const auto status = peer->next();
        ASSERT_TRUE(status && status->as<QNetLoginStatusMsg>());
        EXPECT_FALSE(status->as<QNetLoginStatusMsg>()->status);
        EXPECT_TRUE(peer->waitForEnd());
    }
    EXPECT_TRUE(logged(QStringLiteral("every local login is refused")));
}

} // namespace

namespace {

// Clients that stop reading while events are published in bursts on both
// ports of a loaded machine: once they took in nothing for the slow reader's
// time they are closed with the reason, while the readers beside them get
// every event and the server goes on.
TEST_F(ConfigServerTest, ReadersThatStopReadingAreClosedAndTheOthersGetEveryEvent)
{
    // A connection that takes in nothing for 3 s is a slow reader; what
    // waits for one is bounded by 4 MB.
    startLocal(QStringLiteral("local-secret"),
        {"-tolmarc.slowReaderMs", "3000", "-tolmarc.publicationQueueBytes", "4194304"});
    const QString path = QStringLiteral("object.test..tolmarc");
    IfDeviceInfo *device = nullptr;
    ASSERT_TRUE(m_app->deviceManager()->device(kOwner, &device));
    QIfHolder<IfDeviceInfo> held = QIfHolder<IfDeviceInfo>::adopt(device);

    struct Peer
    {
        std::unique_ptr<Client> client;
        bool local;
    };
    std::vector<Peer> slow;
    std::vector<Peer> readers;
    for (bool local : {false, true}) {
        for (int i = 0; i < 4; ++i) {
            Peer peer {local ? this->local() : client(), local};
            ASSERT_TRUE(local ? peer.client->logIn("localConfiguration", "local-secret")
                              : peer.client->logIn("op", "op-pass"));
            if (i < 3) {
                peer.client->socket().setReceiveBuffer(4096);
                slow.push_back(std::move(peer));
            } else {
                readers.push_back(std::move(peer));
            }
        }
    }
    // The object joins the schema: every connection is told.
    held->addObject(QStringLiteral("TestView"), QStringLiteral("object.test"),
        QStringLiteral("Test"), QStringLiteral("test"));
    for (Peer &peer : readers) {
        const auto schema = peer.client->next();
        ASSERT_TRUE(schema && schema->as<QNetSchemaMsg>());
    }
    QObjectProxyObserver observer(m_app->networkManagerObject()->scheduler(), kOwner);
    ASSERT_TRUE(onNetwork([&] { return observer.attachPath(m_app->objectManager(), path); }));

    // Each reader counts the published frames on a thread of its own.
    constexpr int kBursts = 20;
    constexpr int kEvents = 5000;
    std::atomic<int> received[2] {{0}, {0}};
    std::atomic<bool> failed {false};
    std::vector<std::thread> threads;
    for (size_t r = 0; r < readers.size(); ++r) {
        threads.emplace_back([&, r] {
            wire::Socket &socket = readers[r].client->socket();
            while (received[r] < kBursts * kEvents) {
                const auto frame = socket.read(20000);
                if (!frame) {
                    failed = true;
                    return;
                }
                if (frame->type == IfCmdSocket::MessageFrame && frame->body.size() > 400
                    && frame->body.size() < 1000)
                    ++received[r];
            }
        });
    }
    QIfHolder<QNetSchemaMsg> event = make<QNetSchemaMsg>();
    event->dataRecord().schema = QString(200, QLatin1Char('e'));
    QElapsedTimer clock;
    clock.start();
    std::optional<CpuHog> hog(std::in_place, 120);
    for (int burst = 1; burst <= kBursts && !failed; ++burst) {
        onNetwork([&] {
            for (int i = 0; i < kEvents; ++i)
                observer.publish(event.get());
        });
        EXPECT_TRUE(waitFor(
            [&] {
                return failed || (received[0] >= burst * kEvents && received[1] >= burst * kEvents);
            },
            60000))
            << burst;
    }
    for (std::thread &thread : threads)
        thread.join();
    std::cout << "[ figures  ] " << hog->threads() << " busy threads; " << kBursts * kEvents
              << " events to each of 8 connections, read by the 2 readers in " << clock.elapsed()
              << " ms" << std::endl;
    hog.reset();
    EXPECT_FALSE(failed);
    EXPECT_EQ(received[0], kBursts * kEvents);
    EXPECT_EQ(received[1], kBursts * kEvents);

    // The slow ones are gone, each with its reason, and see their end at
    // once; the readers stay.
    EXPECT_TRUE(waitFor([&] {
        return connections() == 1 && onNetwork([&] { return m_local->connectionCount(); }) == 1;
    }));
    for (Peer &peer : slow)
        EXPECT_TRUE(peer.client->waitForEnd(2000));
    int full = 0;
    for (const QString &line : m_log.entries())
        if (line.contains(QStringLiteral("closing the connection as a slow reader")))
            ++full;
    EXPECT_EQ(full, 6);
    for (Peer &peer : readers) {
        auto info = make<QNetGetCmdServerInfo>();
        EXPECT_EQ(peer.client->run(kServerPath, info),
            peer.local ? QCmdResult::Succeeded : QCmdResult::PermissionDenied);
    }
    onNetwork([&] { return observer.detach(); });
}

} // namespace
