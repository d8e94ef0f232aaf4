// How the plug-in's recorder connection tries a recorder again: an absent
// recorder with a growing wait, one attempt per try and one log line per
// outage; a link that the message proxy refuses after a long wait (the proxy
// locks a login out after a few refusals); a recorder that restarts after a
// short wait, its pictures back without anything else done.

#include "videoserver/tests/standin.h"

#include "videoserver/mediaframes.h"

#include "framework/cmddispatchframes.h"

#include "core/ifdevicemanager.h"

#include "tests/support/closedport.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

using namespace tolmarc::test;
using namespace videoservertest;

namespace {

const QString kOutageLine = QStringLiteral("tried again with back-off");

// A message proxy that refuses every link as the real one refuses a login it
// does not take: a status frame with the text and the error code, then the
// end of the connection.
class RefusingProxy
{
public:
    explicit RefusingProxy(const QString &text)
    {
        m_server.listen(QHostAddress::LocalHost);
        QObject::connect(&m_server, &QTcpServer::newConnection, [this, text] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                ++m_links;
                QByteArray body(QVideoServerFrames::kStatusSize, '\0');
                std::memcpy(body.data(), text.utf16(), size_t(qMin(text.size(), 126)) * 2);
                qToLittleEndian<qint32>(QVideoServerFrames::ProxyError,
                    body.data() + QVideoServerFrames::kStatusCodeOffset);
                QByteArray header(8, '\0');
                qToLittleEndian<qint32>(QVideoServerFrames::StatusFrame, header.data());
                qToLittleEndian<qint32>(body.size(), header.data() + 4);
                socket->write(header + body);
                socket->disconnectFromHost();
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    int port() const { return m_server.serverPort(); }
    int links() const { return m_links; }

private:
    QTcpServer m_server;
    int m_links = 0;
};

} // namespace

TEST(VideoServerRetry, AnAbsentRecorderIsTriedWithAGrowingWaitAndLoggedOnce)
{
    ClosedPort closed;
    ASSERT_GT(closed.port(), 0);
    Plugin::Links links = Plugin::straight(closed.port());
    links.command.port = closed.port();
    Plugin plugin(links, 1);
    ASSERT_TRUE(plugin.started());
    QElapsedTimer clock;
    clock.start();
    // 200, 400 and 800 ms apart: without back-off these come within 600 ms.
    ASSERT_TRUE(waitFor(
        [&] {
            return plugin.connection().attempts() >= 5 && plugin.connection().videoRetryMs() > 0;
        },
        20000));
    EXPECT_GE(clock.elapsed(), 1200);
    // The first round opens both links; later ones the video link alone.
    EXPECT_EQ(plugin.connection().attempts(), 5);
    EXPECT_GE(plugin.connection().videoRetryMs(), 1400);
    EXPECT_EQ(plugin.logged(kOutageLine), 1) << plugin.log().toStdString();
    EXPECT_EQ(plugin.status(0), kNotConnected);
}

TEST(VideoServerRetry, ALinkTheProxyRefusesWaitsLongAndOneItCannotReachDoesNot)
{
    struct Case
    {
        QString text;
        bool refused;
    };
    const Case cases[] = {
        {QStringLiteral("Access denied!"), true},
        {QStringLiteral("Proxy: Connection refused"), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(isProxyRefusal(c.text, QVideoServerFrames::ProxyError), c.refused);
        EXPECT_FALSE(isProxyRefusal(c.text, QVideoServerFrames::ProxyClosed));
        RefusingProxy proxy(c.text);
        ASSERT_GT(proxy.port(), 0);
        const QString address = makeProxyAddress("127.0.0.1", kDvr, 1);
        Plugin::Links links {
            {address, proxy.port(), "user", "pw"}, {address, proxy.port(), "user", "pw"}};
        Plugin plugin(links, 1);
        ASSERT_TRUE(plugin.started());
        ASSERT_TRUE(
            waitFor([&] { return proxy.links() >= 2 && plugin.connection().videoRetryMs() > 0; }));
        if (c.refused) {
            EXPECT_GE(plugin.connection().videoRetryMs(), 54000);
            // Neither link comes again soon (at 200 ms apart it would have
            // come again some 5 times).
            EXPECT_FALSE(waitFor([&] { return proxy.links() > 2; }, 1200));
        } else {
            EXPECT_LT(plugin.connection().videoRetryMs(), 1000);
            EXPECT_TRUE(waitFor([&] { return proxy.links() > 2; }, 3000));
        }
        EXPECT_EQ(plugin.logged(kOutageLine), 1) << plugin.log().toStdString();
    }
}

TEST(VideoServerRetry, ARecorderThatWasConnectedComesBackSoonAfterARestart)
{
    QTemporaryDir folder;
    const QString clip = makeClip(folder.path());
    ASSERT_FALSE(clip.isEmpty());
    auto recorder = std::make_unique<StandIn>(folder.path(), QStringList {clip});
    const int port = recorder->port();
    ASSERT_GT(port, 0) << recorder->log().toStdString();
    Plugin::Links links = Plugin::straight(port);
    links.recentRetryMs = 400;
    Plugin plugin(links, 1);
    ASSERT_TRUE(plugin.started());
    ASSERT_TRUE(plugin.moving(0)) << plugin.log().toStdString();
    ASSERT_TRUE(waitFor([&] { return plugin.connection().isConnected(); }));
    EXPECT_EQ(plugin.logged(QStringLiteral("pelk.fail: connected")), 1);

    EXPECT_TRUE(recorder->stop()) << recorder->log().toStdString();
    ASSERT_TRUE(waitFor([&] { return plugin.status(0) == kNotConnected; }));
    // Uncapped, the waits would grow to 200, 400, 800, 1600 ms.
    const int before = plugin.connection().attempts();
    int longest = 0;
    ASSERT_TRUE(waitFor(
        [&] {
            longest = qMax(longest, plugin.connection().videoRetryMs());
            return plugin.connection().attempts() >= before + 4;
        },
        20000));
    EXPECT_LE(longest, 440);
    EXPECT_EQ(plugin.logged(kOutageLine), 1) << plugin.log().toStdString();

    recorder = std::make_unique<StandIn>(folder.path(), QStringList {clip}, port);
    ASSERT_EQ(recorder->port(), port) << recorder->log().toStdString();
    QElapsedTimer back;
    back.start();
    EXPECT_TRUE(plugin.moving(0, 10000)) << plugin.log().toStdString();
    EXPECT_LT(back.elapsed(), 10000);
    EXPECT_TRUE(waitFor([&] { return plugin.connection().isConnected(); }));
    EXPECT_EQ(plugin.logged(QStringLiteral("pelk.fail: connected again")), 1)
        << plugin.log().toStdString();
    EXPECT_EQ(plugin.logged(kOutageLine), 1);
}

TEST(VideoServerStart, ADescribedRecorderIsListedBeforeItIsServedAndAStopUndoesEither)
{
    ClosedPort closed;
    Plugin plugin(closed.port(), 1);
    ASSERT_TRUE(plugin.started());
    IfDeviceManager *devices = plugin.app()->deviceManager();
    IfObjectManager *objects = plugin.app()->objectManager();
    const QString id = QStringLiteral("pelk.second");
    const QString camera = QStringLiteral("video..live..0..pelk.second..1");
    auto second = std::make_shared<QRecorderConnection>(plugin.app(), id, "Second", schemaOf(2),
        Plugin::straight(closed.port()).video, Plugin::straight(closed.port()).command);
    EXPECT_FALSE(second->serve());

    ASSERT_TRUE(second->describe());
    EXPECT_TRUE(devices->isDeviceActive(id));
    EXPECT_FALSE(objects->contains(camera));
    EXPECT_FALSE(second->describe());
    // Stopped before it was served: off the list, and nothing left to serve.
    second->stop();
    EXPECT_FALSE(devices->isDeviceActive(id));
    EXPECT_FALSE(second->serve());

    ASSERT_TRUE(second->describe());
    ASSERT_TRUE(second->serve());
    EXPECT_FALSE(second->serve());
    QIfHolder<IfVideoChannel> channel = objects->object<IfVideoChannel>(camera);
    ASSERT_TRUE(channel);
    EXPECT_TRUE(channel->isAttached());
    EXPECT_EQ(second->cameras().size(), 2u);
    second->stop();
    EXPECT_FALSE(devices->isDeviceActive(id));
    EXPECT_FALSE(channel->isAttached());
    // The first recorder is untouched.
    EXPECT_TRUE(devices->isDeviceActive(kDvr));
}
