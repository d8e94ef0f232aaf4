// The server plug-in: the servers it creates and the console's two commands,
// run through the console object's proxy (the downloaded log checked with
// the independent unzip peer).

#include "framework/ifmsgsocket.h"
#include "server/commandserver/coreplugintolmarc.h"

#include "server/commandserver/cmdserver.h"
#include "server/commandserver/configcmdserver.h"

#include "framework/cmd.h"
#include "framework/frameworkappmodule.h"
#include "framework/iobinary.h"
#include "framework/iotype.h"
#include "media/mediaappmodule.h"
#include "messages/tolmarc_messages/tolmarcmessages.h"

#include "core/app.h"
#include "core/ifapplog.h"
#include "core/ifdeviceinfo.h"
#include "core/ifdevicemanager.h"
#include "core/ifobjectmanager.h"
#include "core/ifobjectproxy.h"

#include "tests/support/appfixture.h"
#include "tests/support/logcapture.h"
#include "tests/support/waitfor.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRandomGenerator>

#include <gtest/gtest.h>

using tolmarc::test::waitFor;

namespace {

// The tests both look the console up by this path and expect to find it among the paths the device
// lists.
const QString kConsolePath = QStringLiteral("object.console..tolmarc");

// Each test calls start() itself, because the command-line options differ from test to test.
// TearDown() may run more than once for one test.
class PluginTest : public ::testing::Test
{
protected:
    // Builds an application that holds just this plug-in and runs its start sequence. The test's
    // own options follow the port option.
    void start(const QStringList &options = {})
    {
        m_app = m_fixture.make(QStringList {"-tolmarc.localPort", "0"} + options);
        // The capture is in place before the plug-in is added, so lines logged during
        // initialisation are kept as well.
        m_app->log()->setFilter(&m_log);
        m_plugin = new QCorePluginTolmarc(QStringLiteral("tolmarc"));
        ASSERT_TRUE(m_app->pluginManagerObject().addPlugin(m_plugin));
        m_app->initApplication();
    }
    void TearDown() override
    {
        // Null when the test never started an application or has already ended it by hand.
        if (!m_app)
            return;
        m_app->exitApplication();
        // Detached after the shutdown, so that its lines are still captured, and before the
        // application object goes.
        m_app->log()->setFilter(nullptr);
        m_app.reset();
    }
    // Sends the command and blocks until its status leaves Pending. The same holder comes back
    // even when the proxy is absent or the wait runs out, so callers check the status before they
    // read the response.
    template <class T> QIfHolder<T> run(QIfHolder<T> command)
    {
        auto proxy = m_app->objectManager()->object<IfObjectProxy>(kConsolePath);
        EXPECT_TRUE(proxy);
        if (proxy) {
            proxy->request(command.get());
            EXPECT_TRUE(waitFor([&] { return command->status() != QCmdResult::Pending; }));
        }
        return command;
    }

    // Members are destroyed in reverse order: an application that is still alive goes before the
    // log capture it points to and the fixture that made it.
    tolmarc::test::AppFixture m_fixture {{qFrameworkAppModule(), qMediaAppModule()}};
    QTestLogCapture m_log;
    std::unique_ptr<QApp> m_app;
    QCorePluginTolmarc *m_plugin = nullptr; // owned by the plug-in manager
};

TEST_F(PluginTest, CreatesTheServersAndNamesTheDevice)
{
    // Two full runs of the application in one test: the configuration server must exist in the
    // first and be absent in the second, while everything else stays the same.
    for (const bool local : {true, false}) {
        SCOPED_TRACE(local);
        start({"-tolmarc.localConf", local ? "true" : "false"});
        EXPECT_EQ(m_plugin->name(), QStringLiteral("TmSrver"));
        EXPECT_TRUE(m_plugin->cmdServer());
        EXPECT_EQ(m_plugin->configServer() != nullptr, local);
        EXPECT_TRUE(m_plugin->console());
        IfDeviceInfo *device = nullptr;
        ASSERT_TRUE(m_app->deviceManager()->device(QStringLiteral("tolmarc"), &device));
        // The holder takes over the raw pointer that device() filled in, so nothing here releases
        // it by hand.
        QIfHolder<IfDeviceInfo> held = QIfHolder<IfDeviceInfo>::adopt(device);
        EXPECT_EQ(held->name(), QStringLiteral("Tolmarc"));
        EXPECT_TRUE(held->objectPaths().contains(kConsolePath));
        EXPECT_TRUE(held->objectPaths().contains(QStringLiteral("object.network.server..tolmarc")));
        // Ends this pass's application so that the next start() begins afresh. After the last pass
        // m_app is null, and the call that the test framework makes itself returns at once.
        TearDown();
    }
}

TEST_F(PluginTest, LastEntriesPageThroughTheKeptLines)
{
    start();
    for (int i = 0; i < 150; ++i)
        m_app->log()->log(QStringLiteral("line %1").arg(i), QStringLiteral("Test"), QString());
    auto first = run(qIoCreate<QTmeConsoleGetLastEntries>(m_app->ioManager()));
    ASSERT_EQ(first->status(), QCmdResult::Succeeded);
    const QTmeLastEntriesRes &all = *qCmdResponse<QTmeConsoleGetLastEntries>(first.get());
    EXPECT_EQ(all.entries.size(), 100);
    EXPECT_TRUE(all.entries.last().contains(QStringLiteral("line 149")));
    // Lines from the application's start count too, so only a lower bound is certain: the 150
    // logged here.
    EXPECT_GE(all.currentLine, 150);

    auto again = qIoCreate<QTmeConsoleGetLastEntries>(m_app->ioManager());
    // Asking from the position the first answer gave means "what came since". Nothing was logged
    // in between, so the answer is empty and the position stays put.
    qCmdRequest<QTmeConsoleGetLastEntries>(again.get())->startLine = all.currentLine;
    again = run(again);
    const QTmeLastEntriesRes &none = *qCmdResponse<QTmeConsoleGetLastEntries>(again.get());
    EXPECT_TRUE(none.entries.isEmpty());
    EXPECT_EQ(none.currentLine, all.currentLine);
}

TEST_F(PluginTest, VeryLongLinesArePagedSoThatEveryAnswerFitsAFrame)
{
    start();
    m_app->log()->log(QStringLiteral("before"), QStringLiteral("Test"), QString());
    // Three lines of 1.5 million characters: 9 MB together in UTF-16.
    for (int i = 0; i < 3; ++i)
        m_app->log()->log(QStringLiteral("long %1 ").arg(i) + QString(1500000, QLatin1Char('x')),
            QStringLiteral("Test"), QString());
    m_app->log()->log(QStringLiteral("after"), QStringLiteral("Test"), QString());
    QStringList seen;
    qint32 line = 0;
    // Reads as a polling client would, each request starting where the last answer ended. The
    // limit of 10 keeps a position that never settles from looping forever.
    for (int poll = 0; poll < 10; ++poll) {
        auto command = qIoCreate<QTmeConsoleGetLastEntries>(m_app->ioManager());
        qCmdRequest<QTmeConsoleGetLastEntries>(command.get())->startLine = line;
        command = run(command);
        ASSERT_EQ(command->status(), QCmdResult::Succeeded) << poll;
        const QTmeLastEntriesRes &got = *qCmdResponse<QTmeConsoleGetLastEntries>(command.get());
        qint64 bytes = 0;
        // The size of a string in Qt's stream format: a 4-byte length, then two bytes for each
        // UTF-16 unit. One long line alone comes to a little over 3,000,000 bytes.
        for (const QString &entry : got.entries)
            bytes += 4 + 2 * entry.size();
        EXPECT_LT(bytes, IfMsgSocket::kMaxSendFrame) << poll;
        seen += got.entries;
        // Both conditions are needed: an empty answer that still moves the position is progress,
        // not the end.
        if (got.currentLine == line && got.entries.isEmpty())
            break;
        line = got.currentLine;
    }
    // "before", the three long lines and "after" make five; lines from the start may add to them.
    ASSERT_GE(seen.size(), 5);
    // Exactly three, so no long line was lost or sent twice at a page boundary.
    EXPECT_EQ(seen.filter(QStringLiteral("long ")).size(), 3);
    EXPECT_TRUE(seen.last().contains(QStringLiteral("after")));
}

// Random bytes, which do not compress. The fixed seed gives the same bytes in every run. The size
// must be a multiple of 4, since whole 32-bit words are filled: 1800000 bytes are 450000 words.
QByteArray noise(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(7);
    generator.fillRange(reinterpret_cast<quint32 *>(bytes.data()), size / 4);
    return bytes;
}

TEST_F(PluginTest, GetLogsSendsTheFilesInOrderAndTheNewestThatFit)
{
    start();
    const QString folder = m_app->log()->folder();
    auto write = [&](int n, const QByteArray &bytes) {
        QFile file(folder + QStringLiteral("/log%1.txt").arg(n));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    };
    // 1 and 2 present, 3 missing, 4 present: the first two, checked by the
    // independent unzip peer.
    QFile::remove(folder + QStringLiteral("/log3.txt"));
    write(2, QByteArray("second file\n"));
    write(4, QByteArray("fourth file\n"));
    auto logs = run(qIoCreate<QTmeGetLogs>(m_app->ioManager()));
    ASSERT_EQ(logs->status(), QCmdResult::Succeeded);
    // The buffer has exactly the announced size, so the response must fit what responseSize()
    // promised.
    QByteArray body(int(logs->responseSize()), '\0');
    QIoBinaryWriter writer(body.data(), body.size());
    ASSERT_TRUE(logs->writeResponse(writer));
    QProcess peer;
    peer.start(QStringLiteral(TOLMARC_PYTHON),
        {QStringLiteral(TOLMARC_SOURCE_DIR "/tests/peers/logs_unzip_peer.py")});
    ASSERT_TRUE(peer.waitForStarted(10000));
    // Hex keeps the binary body intact as text on standard input; closing the channel then tells
    // the peer that the input is complete.
    peer.write(body.toHex());
    peer.closeWriteChannel();
    ASSERT_TRUE(peer.waitForFinished(30000));
    ASSERT_EQ(peer.exitCode(), 0) << peer.readAllStandardError().toStdString();
    const QJsonArray files = QJsonDocument::fromJson(peer.readAllStandardOutput()).array();
    ASSERT_EQ(files.size(), 2);
    // Only the second file is compared, because this test did not write the content of log1.txt.
    EXPECT_EQ(QByteArray::fromHex(files[1].toString().toLatin1()), QByteArray("second file\n"));

    // Three files that do not compress, together above one frame: the
    // newest that fit, and a log line that says so.
    write(3, QByteArray("third\n"));
    // Replaces the small log3.txt as well. Three files of 1800000 bytes make 5400000, more than
    // 4194304; two make 3600000 and leave room for log4.txt.
    for (int n = 1; n <= 3; ++n)
        write(n, noise(1800000));
    auto big = run(qIoCreate<QTmeGetLogs>(m_app->ioManager()));
    ASSERT_EQ(big->status(), QCmdResult::Succeeded);
    const QList<QByteArray> &sent = qCmdResponse<QTmeGetLogs>(big.get())->logs;
    // log1 is dropped: 2, 3 and the small 4 remain.
    ASSERT_EQ(sent.size(), 3);
    // Each entry is in the format of qCompress, so qUncompress gives back the file. The size shows
    // that a big file arrived whole, not cut to fit.
    EXPECT_EQ(qUncompress(sent.first()).size(), 1800000);
    EXPECT_EQ(qUncompress(sent.last()), QByteArray("fourth file\n"));
    EXPECT_LE(big->responseSize() + 28, 4194304);
    bool said = false;
    for (const QString &line : m_log.entries())
        said = said || line.contains(QStringLiteral("3 of 4 log files sent"));
    EXPECT_TRUE(said);
}

} // namespace
