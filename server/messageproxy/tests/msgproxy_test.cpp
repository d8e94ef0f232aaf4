// The message proxy inside a running application: clients and recorders on
// 127.0.0.1, the recorder either the independent simulator of
// tests/peers/recorderpeer.py or a raw frame socket of wire.h; the real user
// manager behind it and a recorder list fed by the test.

#include "server/messageproxy/msgproxyframes.h"
#include "server/messageproxy/msgproxyserver.h"

#include "dvrcontroller/ifdvrcontroller.h"
#include "framework/cmdservermessages.h"
#include "framework/frameworkappmodule.h"
#include "framework/networkcmddispatcher.h"
#include "framework/networkmanager.h"
#include "media/mediaappmodule.h"
#include "messages/user_messages/usermessages.h"
#include "server/users/usermanager.h"

#include "core/app.h"
#include "core/ifplugin.h"

#include "tests/support/appfixture.h"
#include "tests/support/framework/nettestsupport.h"
#include "tests/support/logcapture.h"
#include "tests/support/runon.h"
#include "tests/support/waitfor.h"

#include "tests/support/server/messageproxy/fakedvrcontroller.h"
#include "tests/support/server/messageproxy/wire.h"

#include <QElapsedTimer>
#include <QFile>
#include <QMutex>
#include <QRegularExpression>
#include <QtEndian>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

using namespace QMsgProxyFrames;
using tolmarc::test::waitFor;

namespace {

// The recorder's own two accounts, which setRecorder writes into its record. The people who log in
// to the proxy are "op" and "guest" from start(), so a recorder login frame that names "admin" or
// "dvruser" shows which account the proxy chose.
const QString kAdminLogin = QStringLiteral("admin");
const QString kAdminPassword = QStringLiteral("adminpw");
const QString kUserLogin = QStringLiteral("dvruser");
const QString kUserPassword = QStringLiteral("userpw");

// A decoded status frame. The text stays empty and the code -1 when status() was given no frame or
// one of another type or size, so a lost connection shows up as a failed comparison rather than a
// crash.
struct Status
{
    QString text;
    qint32 code = -1;
};

// Byte i is (i * 7 + seed) % 253, so pattern(3, 5) holds 5, 12, 19. The sequence repeats after 253
// bytes, which divides no power of two: a block lost or repeated at a buffer size such as 4096
// shifts the bytes and fails the comparison.
QByteArray pattern(int size, int seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 7 + seed) % 253);
    return bytes;
}

class ProxyTest : public ::testing::Test
{
protected:
    // The proxy and its links may be touched on the network thread only, so tests reach them
    // through here. Callers capture locals by reference and use the result in the next line, so
    // they depend on f having finished when this returns.
    template <class F> auto onNetwork(F f) -> std::invoke_result_t<F &>
    {
        return tolmarc::test::runOn(m_app->networkManagerObject()->scheduler(), std::move(f));
    }
    // Called first in each ProxyTest case rather than from SetUp, because the options and the open
    // time-out differ by test. An openTimeoutMs of 0 keeps the server's default of 30000.
    void start(const QStringList &options = {}, int openTimeoutMs = 0)
    {
        // QFile::copy does not overwrite, so this also fails when the fixture's directory already
        // holds an access_rights.xml.
        ASSERT_TRUE(QFile::copy(QStringLiteral(TOLMARC_ACCESS_RIGHTS_FILE),
            m_fixture.applicationPath() + QStringLiteral("/access_rights.xml")));
        m_app = m_fixture.make(options);
        m_app->log()->setFilter(&m_log);
        // The plugins are added before initApplication, so that they take part in the
        // application's start. The fixture deletes neither of them and uses both pointers while
        // m_app lives.
        m_users = new QUserManager(QStringLiteral("tolmarc"));
        ASSERT_TRUE(m_app->pluginManagerObject().addPlugin(m_users));
        m_dvrs = new FakeDvrController;
        ASSERT_TRUE(m_app->pluginManagerObject().addPlugin(m_dvrs));
        // Needed by DispatcherCommandThroughTheProxy, which creates this command through the same
        // io manager.
        qIoRegisterType<nettest::QAddOne>(m_app->ioManager());
        m_app->initApplication();

        // Group 1 has rights on dvrA and dvrB, group 2 on no recorder. Users belong to a group by
        // its id, hence "op" may open links to both recorders and "guest" to neither. The groups
        // are set before the users that refer to them.
        QUserGroupInfo operators;
        operators.id = 1;
        operators.name = QStringLiteral("Operators");
        for (const char *device : {"dvrA", "dvrB"}) {
            QUserGroupDevice entry;
            entry.device = QString::fromLatin1(device);
            // "op" is an administrator of dvrB and a plain user of dvrA. On command and backup
            // links this decides the recorder account: "dvruser" for dvrA, "admin" for dvrB.
            entry.admin = entry.device == QLatin1String("dvrB");
            operators.devices.append(entry);
        }
        m_users->cache().setGroup(operators);
        QUserGroupInfo guests;
        guests.id = 2;
        guests.name = QStringLiteral("Guests");
        m_users->cache().setGroup(guests);
        addUser(QStringLiteral("op"), QStringLiteral("op-pass"), 1);
        addUser(QStringLiteral("guest"), QStringLiteral("guest-pass"), 2);

        QNetworkManager *network = m_app->networkManagerObject();
        // The server is made on the network thread because it has no locks and belongs to that
        // thread. The time-out is set before listening begins, so no connection can come in under
        // the default one. Port 0 lets the system pick a free port, which is read back in the same
        // task.
        onNetwork([&] {
            m_proxy = std::make_unique<QMsgProxyServer>(m_app.get(), network->serverFactory(),
                network->socketFactory(), network->scheduler());
            if (openTimeoutMs > 0)
                m_proxy->setOpenTimeoutMs(openTimeoutMs);
            m_proxy->start(QStringLiteral("127.0.0.1"), 0);
            m_port = quint16(m_proxy->localPort());
        });
        ASSERT_NE(m_port, 0);
    }
    void TearDown() override
    {
        // start() can end at a failed assertion before the application exists; there is nothing to
        // take down then.
        if (!m_app)
            return;
        // The server holds plain pointers to the application, its factories and its scheduler, so
        // it is stopped and deleted on the network thread before the application exits. Some tests
        // have called stop() already, so stop() has to bear a second call.
        onNetwork([&] {
            if (m_proxy)
                m_proxy->stop();
            m_proxy.reset();
        });
        m_app->exitApplication();
        m_app->log()->setFilter(nullptr);
        m_app.reset();
    }

    // The cache is given the password's hash from QUserCache::passwordMd5; the password itself
    // stays in the test, which sends it in the open request.
    void addUser(const QString &login, const QString &password, qint64 group)
    {
        QUserInfo user;
        user.login = login;
        user.passwordMd5 = QUserCache::passwordMd5(password);
        user.groupId = group;
        ASSERT_TRUE(m_users->cache().setUser(user));
    }
    // Counted on the network thread. A link is removed some time after its client saw the end of
    // the connection, so tests mostly poll this with waitFor.
    int proxyCount()
    {
        return onNetwork([&] { return m_proxy ? m_proxy->proxyCount() : 0; });
    }
    // The pending bytes of the only link towards its client and its recorder.
    std::pair<qint64, qint64> pending()
    {
        // Both numbers are taken in one task and so belong to the same moment. A link that has
        // gone gives (0, 0). With several links the first id of the hash would be an arbitrary
        // one, so callers keep a single link open.
        return onNetwork([&] {
            const QList<qint32> ids = m_proxy->proxyIds();
            if (ids.isEmpty())
                return std::pair<qint64, qint64>(0, 0);
            QMsgProxyObject *p = m_proxy->proxy(ids.first());
            return std::pair<qint64, qint64>(p->clientPending(), p->recorderPending());
        });
    }

    // A recorder of the list: the link port of kind is recorderPort.
    QDvrInfo setRecorder(
        const QString &id, qint32 type, qint32 kind, quint16 recorderPort, bool userAccount = true)
    {
        QDvrInfo info;
        info.dvrId = id;
        info.name = id;
        info.type = type;
        info.address = QStringLiteral("127.0.0.1");
        // Turns the port the test listens on into the record the proxy reads. Video links use the
        // port itself, control and command links the port plus one, backup links the backup port.
        // For a command link on 5001 the record says 5000 and the proxy connects to 5001. Other
        // kinds get backup port 1, so a link that took the wrong port would miss the listener.
        info.port = kind == VideoLink ? recorderPort : recorderPort - 1;
        info.backupPort = kind == BackupLink ? recorderPort : 1;
        info.adminLogin = kAdminLogin;
        info.adminPassword = kAdminPassword;
        if (userAccount) {
            info.userLogin = kUserLogin;
            info.userPassword = kUserPassword;
        }
        // The record goes to the controller and back to the caller, who can change a field and set
        // it again, as the case with the long account name does.
        m_dvrs->set(info);
        return info;
    }

    // Connects and sends the open request without waiting for the outcome: the statuses are still
    // unread when the socket is returned, and frames the caller sends next may reach the proxy
    // before it has logged in on the recorder.
    wire::Socket open(const QString &dvrId, qint32 kind, const QString &login = "op",
        const QString &password = "op-pass", quint8 option = 0)
    {
        wire::Socket client = wire::Socket::connectTo(m_port);
        OpenRequest request;
        request.dvrId = dvrId;
        request.kind = kind;
        request.videoOption = option;
        request.login = login;
        request.password = password;
        client.send(OpenFrame, makeOpenRequest(request));
        return client;
    }
    static Status status(const std::optional<wire::Frame> &frame)
    {
        Status s;
        // The size must match exactly before the fixed offsets are read: the text field comes
        // first and the code follows it at kTextFieldSize, in little-endian order.
        if (frame && frame->type == StatusFrame && frame->body.size() == kStatusSize) {
            s.text = readTextField(frame->body.constData());
            s.code = qFromLittleEndian<qint32>(frame->body.constData() + kTextFieldSize);
        }
        return s;
    }
    // Reads the two statuses of a recorder connection that was made.
    static void expectConnected(wire::Socket &client)
    {
        // The second status goes out when the connection to the recorder stands, before the
        // recorder has answered a login. Both wait in the client's socket, so a test may call this
        // before or after takeLogin.
        const Status first = status(client.read());
        EXPECT_EQ(first.text, QStringLiteral("Proxy connecting..."));
        EXPECT_EQ(first.code, Connecting);
        const Status second = status(client.read());
        EXPECT_EQ(second.text, QStringLiteral("Proxy connected.\r\nSending login..."));
        EXPECT_EQ(second.code, Connected);
    }
    // A raw recorder takes the link's login frames; the backup exchange is
    // answered with the challenge "abc".
    static void takeLogin(wire::Socket &recorder, qint32 kind)
    {
        // A backup login takes a round trip: the proxy asks for a challenge and can send its login
        // frame only after the recorder has answered. The other kinds log in without waiting for
        // the recorder.
        if (kind == BackupLink) {
            const auto request = recorder.read();
            ASSERT_TRUE(request && request->type == ChallengeRequestFrame);
            // The length of 4 includes the terminating zero of "abc".
            recorder.send(ChallengeFrame, QByteArray("abc", 4));
            const auto answer = recorder.read();
            ASSERT_TRUE(answer && answer->type == LoginFrame);
            EXPECT_EQ(answer->body.size(), kBackupAnswerSize);
            return;
        }
        const auto first = recorder.read();
        // A message frame begins with the 16 bytes of its message id, so a shorter body could not
        // be identified. A command link carries its login in that message; video and control links
        // first name the user with an impersonation message.
        ASSERT_TRUE(first && first->type == MessageFrame && first->body.size() >= 16);
        const QIfId id = QIfId::fromBytes(first->body.left(16));
        EXPECT_EQ(id, kind == CommandLink ? IfNetLoginMsg::kId : IfUserImpersonate::kId);
        // The impersonation is followed by the account in a frame of its own, whose type depends
        // on the link. On a command link the login is complete with the message above, and reading
        // on here would take the client's first frame.
        if (kind == VideoLink || kind == ControlLink) {
            const auto login = recorder.read();
            ASSERT_TRUE(login.has_value());
            EXPECT_EQ(login->type, kind == VideoLink ? VideoLoginFrame : LoginFrame);
        }
    }
    // The link connects, logs in on the recorder and then relays the
    // client's next frame, of that type.
    static void expectRelayedAfterLogin(
        wire::Socket &client, wire::Listener &recorder, qint32 kind, qint32 type)
    {
        expectConnected(client);
        wire::Socket link = recorder.accept();
        takeLogin(link, kind);
        // The very next frame has to be the client's. This proves both that it was held until the
        // login had gone out and that earlier client frames that should be dropped did not slip
        // through.
        const auto next = link.read();
        ASSERT_TRUE(next.has_value());
        EXPECT_EQ(next->type, type);
    }
    // Looks for the text anywhere in a line, among the entries since the last clear. Tests that
    // repeat a case clear the log first, or a line of an earlier round would satisfy the check.
    bool logged(const QString &text)
    {
        for (const QString &line : m_log.entries())
            if (line.contains(text))
                return true;
        return false;
    }

    // The fixture and the log capture are declared before m_app and so outlive it, even when
    // TearDown did not get as far as resetting it.
    tolmarc::test::AppFixture m_fixture {{qFrameworkAppModule(), qMediaAppModule()}};
    QTestLogCapture m_log;
    std::unique_ptr<QApp> m_app;
    QUserManager *m_users = nullptr;
    FakeDvrController *m_dvrs = nullptr;
    std::unique_ptr<QMsgProxyServer> m_proxy;
    quint16 m_port = 0;
};

TEST(MsgProxyFramesTest, LinkPortsByKind)
{
    const struct
    {
        qint32 kind;
        qint32 port;
    } cases[] = {{1, 5000}, {2, 5001}, {3, 5001}, {4, 6100}, {0, 9000}, {7, 9000}, {-1, 9000}};
    // With port 5000 and backup port 6100, kind 1 gives 5000, kinds 2 and 3 give 5001 and kind 4
    // gives 6100. The kinds outside 1 to 4 give 9000, whatever ports the recorder has.
    for (const auto &c : cases)
        EXPECT_EQ(linkPort(c.kind, 5000, 6100), c.port) << c.kind;
}

TEST(MsgProxyFramesTest, FixedFieldsAreCut)
{
    // The text field holds 128 units of 16 bits. Of 200 characters 127 remain, the terminating
    // zero sits at byte 254 and the code at byte 256.
    const QString longText(200, QLatin1Char('t'));
    const QByteArray status = makeStatus(longText, 4);
    ASSERT_EQ(status.size(), kStatusSize);
    EXPECT_EQ(readTextField(status.constData()), longText.left(127));
    EXPECT_EQ(qFromLittleEndian<quint16>(status.constData() + 254), 0u);
    EXPECT_EQ(qFromLittleEndian<qint32>(status.constData() + 256), 4);

    // Account fields are 30 bytes of one-byte characters with a terminating zero, so a login of 40
    // characters keeps 29. The password starts at byte 30 and is padded with zeros, the option is
    // byte 60. The accented letter must come out as the single byte E9, not as two bytes of UTF-8.
    const QString login(40, QLatin1Char('L'));
    const QByteArray video = makeVideoLogin(login, QStringLiteral("pw\u00e9"), 0xA5);
    ASSERT_EQ(video.size(), kVideoLoginSize);
    EXPECT_EQ(video.left(30), QByteArray(29, 'L') + QByteArray(1, '\0'));
    EXPECT_EQ(video.mid(30, 30), QByteArray("pw\xe9") + QByteArray(27, '\0'));
    EXPECT_EQ(quint8(video.at(60)), 0xA5);
    EXPECT_EQ(makeControlLogin(login, QString()).left(30), video.left(30));
}

// The recorder simulator checks each login against the account it was told
// and the backup answer against Python's hashlib.
TEST_F(ProxyTest, LinksLogInWithTheRecordersAccount)
{
    start();
    const QString longAdmin(40, QLatin1Char('a'));
    // The table fixes which account is used. Video and control links to a recorder of type 0 log
    // in as its administrator even for a plain user, while a video link to type 1 uses the user
    // account. Command and backup links go by the user's rights: "op" gets the user account on
    // dvrA and the administrator's on dvrB. The trailing 9 of the video logins is the option
    // passed to open().
    const struct
    {
        const char *name;
        qint32 kind;
        qint32 type;
        const char *dvr;
        bool longAdmin;
        QStringList lines; // the simulator's lines after "c1 open", in order
        QString login; // the account the simulator accepts
        QString password;
    } cases[] = {
        {"video, active recorder, operator", VideoLink, 0, "dvrA", false,
            {"impersonate op - Operators pelk:0", "video-login admin adminpw 9"}, kAdminLogin,
            kAdminPassword},
        {"control, active recorder, operator", ControlLink, 0, "dvrA", false,
            {"impersonate op - Operators pelk:0", "frame-login admin adminpw"}, kAdminLogin,
            kAdminPassword},
        {"command, active recorder, operator", CommandLink, 0, "dvrA", false,
            {"message-login dvruser userpw"}, kUserLogin, kUserPassword},
        {"backup, active recorder, operator", BackupLink, 0, "dvrA", false,
            {"challenge-request", "backup-login dvruser ok"}, kUserLogin, kUserPassword},
        {"video, passive recorder, operator", VideoLink, 1, "dvrA", false,
            {"impersonate op - Operators pelk:0", "video-login dvruser userpw 9"}, kUserLogin,
            kUserPassword},
        {"command, recorder administrator", CommandLink, 0, "dvrB", false,
            {"message-login admin adminpw"}, kAdminLogin, kAdminPassword},
        {"backup, recorder administrator", BackupLink, 1, "dvrB", false,
            {"challenge-request", "backup-login admin ok"}, kAdminLogin, kAdminPassword},
        {"video, long account name", VideoLink, 0, "dvrA", true,
            {"impersonate op - Operators pelk:0",
                QStringLiteral("video-login %1 adminpw 9").arg(longAdmin.left(29))},
            longAdmin.left(29), kAdminPassword},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has its own simulator, told which account to accept, so the connection is "c1"
        // every time and no lines of an earlier case are mixed in.
        nettest::Peer peer(
            {"recorder", "--login", c.login, "--password", c.password}, "recorderpeer.py");
        ASSERT_NE(peer.port(), 0) << peer.errors().toStdString();
        QDvrInfo info = setRecorder(QString::fromLatin1(c.dvr), c.type, c.kind, peer.port());
        if (c.longAdmin) {
            info.adminLogin = longAdmin;
            m_dvrs->set(info);
        }
        wire::Socket client = open(info.dvrId, c.kind, "op", "op-pass", 9);
        expectConnected(client);
        // The recorder's answer comes back through the proxy.
        const auto answer = client.read();
        ASSERT_TRUE(answer.has_value());
        if (c.kind == CommandLink) {
            EXPECT_EQ(answer->type, MessageFrame);
        } else {
            EXPECT_EQ(answer->type, 21);
            // The value read next takes four bytes from offset 28, so the body must have at least
            // 32.
            ASSERT_GE(answer->body.size(), 32);
            EXPECT_EQ(qFromLittleEndian<qint32>(answer->body.constData() + 28), 0);
        }
        client.close();
        // Closing the client has to end the recorder's connection too. Waiting for "done" ensures
        // that the simulator has written its last line before the lines are compared.
        EXPECT_TRUE(peer.waitForLine("done")) << peer.errors().toStdString();
        // The whole list is compared, not just searched, so a second login, a login in the wrong
        // order or an unexpected frame fails the case as well.
        QStringList lines = peer.lines().filter(QRegularExpression("^c1 "));
        QStringList expected {"c1 open"};
        for (const QString &line : c.lines)
            expected.append("c1 " + line);
        expected.append("c1 eof");
        EXPECT_EQ(lines, expected);
    }
}

TEST_F(ProxyTest, RefusalsSendOneErrorStatusAndClose)
{
    start({"-users.loginFailureLimit", "3"});
    setRecorder("dvrA", 0, CommandLink, 5001);
    setRecorder("dvrC", 0, CommandLink, 5001, false);
    const QString longId(127, QLatin1Char('x'));
    // The cases run in this order against one login throttle with a limit of 3. "op" fails with
    // "wrong", with an empty password and with "op-3", which makes three, and the last case is
    // then refused with the right password. Moving a case, or adding a failed login of "op" above,
    // changes which check does the refusing.
    const struct
    {
        const char *name;
        QString dvr;
        qint32 kind;
        QString login;
        QString password;
        QString text;
    } cases[] = {
        // Which recorder ids exist is nobody's business: an unknown one is
        // refused as any other link, with a login or without.
        {"unknown recorder", "nope", CommandLink, "op", "op-pass", "Access denied!"},
        {"unknown recorder without a login", "nope", CommandLink, "stranger", "x",
            "Access denied!"},
        {"long unknown id", longId, VideoLink, "op", "op-pass", "Access denied!"},
        {"no access to the recorder", "dvrA", VideoLink, "guest", "guest-pass", "Access denied!"},
        {"command link without a user account", "dvrC", CommandLink, "op", "op-pass",
            "Access denied!"},
        {"backup link without a user account", "dvrC", BackupLink, "op", "op-pass",
            "Access denied!"},
        {"wrong password", "dvrA", VideoLink, "op", "wrong", "Access denied!"},
        {"unknown user", "dvrA", VideoLink, "who", "op-pass", "Access denied!"},
        {"wrong password again", "dvrA", VideoLink, "op", "", "Access denied!"},
        // An open request that names no link is refused before any check.
        {"open request of kind 0", "dvrA", 0, "op", "op-pass", "Access denied!"},
        {"wrong password a third time", "dvrA", VideoLink, "op", "op-3", "Access denied!"},
        // Three failures of "op" above from this address: the throttle
        // refuses even its right password now, while another name passes
        // the throttle (and fails on its own).
        {"throttled", "dvrA", VideoLink, "op", "op-pass", "Access denied!"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        wire::Socket client = open(c.dvr, c.kind, c.login, c.password);
        // The first frame is already the error, with no connecting status ahead of it: these
        // refusals happen before the proxy turns to the recorder. That is why nothing has to
        // listen on port 5001.
        const Status s = status(client.read());
        EXPECT_EQ(s.text, c.text);
        EXPECT_EQ(s.code, Error);
        EXPECT_TRUE(client.waitForEnd());
    }
    EXPECT_TRUE(waitFor([&] { return proxyCount() == 0; }));
    // The password was sent in several of the requests above and must not appear in the log,
    // whatever the reason for the refusal.
    EXPECT_FALSE(logged("op-pass"));
    // The log says which id was unknown.
    EXPECT_TRUE(logged("Unable to find configutation of DVR: nope!"));
}

TEST_F(ProxyTest, ASecondOpenRequestOnAnOpenLinkIsRefused)
{
    start();
    for (const qint32 kind : {VideoLink, CommandLink}) {
        SCOPED_TRACE(kind);
        wire::Listener listener;
        setRecorder("dvrA", 0, kind, listener.port());
        wire::Socket client = open("dvrA", kind);
        wire::Socket recorder = listener.accept();
        ASSERT_TRUE(recorder.isOpen());
        // The login is taken first, so the second open request arrives on a link that is past the
        // holding of client frames and is judged as relayed traffic.
        takeLogin(recorder, kind);
        expectConnected(client);
        OpenRequest again;
        again.dvrId = QStringLiteral("dvrA");
        again.kind = kind;
        again.login = QStringLiteral("admin");
        again.password = QStringLiteral("guess");
        client.send(OpenFrame, makeOpenRequest(again));
        const Status s = status(client.read());
        EXPECT_EQ(s.text, QStringLiteral("Access denied!"));
        EXPECT_EQ(s.code, Error);
        EXPECT_TRUE(client.waitForEnd());
        // Nothing of it reached the recorder, whose link ends with the client's.
        for (auto frame = recorder.read(); frame; frame = recorder.read())
            EXPECT_NE(frame->type, OpenFrame);
    }
    EXPECT_TRUE(waitFor([&] { return proxyCount() == 0; }));
}

TEST_F(ProxyTest, UnreachableRecorderIsAnError)
{
    start({"-tolmarc.proxyPort", "5555"});
    // The option wins over the command port. Without an application there are no options to read,
    // and the result is the command port plus one, 4321 + 1 = 4322. The fixture's own server still
    // listens on a port of the system's choice.
    EXPECT_EQ(QMsgProxyServer::portOption(m_app.get(), 4321), 5555);
    EXPECT_EQ(QMsgProxyServer::portOption(nullptr, 4321), 4322);
    // A listener that is opened and closed again yields a port number on which nobody listens, so
    // the connection is refused.
    quint16 closed = 0;
    {
        wire::Listener listener;
        closed = listener.port();
    }
    setRecorder("dvrA", 0, VideoLink, closed);
    wire::Socket client = open("dvrA", VideoLink);
    EXPECT_EQ(status(client.read()).code, Connecting);
    const Status s = status(client.read());
    EXPECT_TRUE(s.text.startsWith("Proxy: ")) << s.text.toStdString();
    // "Proxy: " is 7 characters long, so a longer text means that the reason for the failure
    // follows it.
    EXPECT_GT(s.text.size(), 7);
    EXPECT_EQ(s.code, Error);
    EXPECT_TRUE(client.waitForEnd());
    EXPECT_TRUE(logged("DVR error!"));
}

TEST_F(ProxyTest, FramesBeforeTheOpenRequestAreDropped)
{
    start();
    wire::Listener recorder;
    setRecorder("dvrA", 0, CommandLink, recorder.port());
    wire::Socket client = wire::Socket::connectTo(m_port);
    // Four frames go out in a row. Type 50 comes before any open request and is dropped. The next
    // has the open type but not the size of a request and is ignored without ending the
    // connection. The third opens the link, and type 51 is held until the login has gone out. The
    // recorder must therefore see 51 first.
    client.send(50, "early");
    client.send(OpenFrame, QByteArray(791, '\0'));
    OpenRequest request;
    request.dvrId = "dvrA";
    request.kind = CommandLink;
    request.login = "op";
    request.password = "op-pass";
    client.send(OpenFrame, makeOpenRequest(request));
    client.send(51, "after");
    expectRelayedAfterLogin(client, recorder, CommandLink, 51);
}

// A recorder just added reaches the controller's list a moment after its
// addition was answered: a user with rights on its id waits for it, frames
// sent meanwhile held; an id that never comes is refused after the wait, as
// any unknown id is.
TEST_F(ProxyTest, ALinkToARecorderNotYetListedWaitsForItWhenTheUserHasRightsOnIt)
{
    start();
    wire::Listener recorder;
    wire::Socket client = open("dvrB", CommandLink);
    client.send(51, "early");
    // The recorder is added only once the link exists and three retry intervals, 150 ms, have
    // passed. The first lookups have then failed, and the wait of 5000 ms is far from over.
    ASSERT_TRUE(waitFor([&] { return proxyCount() == 1; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(3 * QMsgProxyObject::kFindRetryMs));
    setRecorder("dvrB", 0, CommandLink, recorder.port());
    expectRelayedAfterLogin(client, recorder, CommandLink, 51);
    EXPECT_FALSE(logged("Unable to find configutation of DVR: dvrB!"));

    // "op" has rights on dvrA, which is not listed and does not come.
    QElapsedTimer waited;
    waited.start();
    wire::Socket late = open("dvrA", CommandLink);
    const Status s = status(late.read());
    EXPECT_EQ(s.text, QStringLiteral("Access denied!"));
    EXPECT_EQ(s.code, Error);
    EXPECT_GE(waited.elapsed(), QMsgProxyObject::kFindWaitMs);
    EXPECT_TRUE(late.waitForEnd());
    EXPECT_TRUE(logged("Unable to find configutation of DVR: dvrA!"));
}

// Client frames sent at once after the open request reach the recorder only
// after the link's login; the frames of the table's type are dropped.
TEST_F(ProxyTest, ClientFramesHeldBackByLinkKind)
{
    start();
    // The three messages differ in their 16-byte id alone; the 40 bytes after it are the same
    // filler. A message is thus dropped or relayed by its id, without its content being valid.
    QByteArray impersonation = IfUserImpersonate::kId.toBytes() + QByteArray(40, 'c');
    QByteArray netLogin = IfNetLoginMsg::kId.toBytes() + QByteArray(40, 'c');
    QByteArray otherMessage
        = QIfId::fromRegistry("{11111111-2222-3333-4444-555555555555}").toBytes()
        + QByteArray(40, 'c');
    // What is dropped depends on the link: type 3 is stopped on a video link but passes on control
    // and backup links, and type 20 is stopped on control and backup links but passes on video and
    // command links. Login messages are stopped on the links tried here, while a message with
    // another id passes.
    const struct
    {
        qint32 kind;
        qint32 type;
        QByteArray body;
        bool relayed;
        const char *logText;
    } cases[] = {
        {VideoLink, 3, "client-3", false, "Video command not allowed !"},
        {VideoLink, 20, "client-20", true, nullptr},
        {ControlLink, 20, "client-20", false, "Control command not allowed !"},
        {ControlLink, 3, "client-3", true, nullptr},
        {CommandLink, 20, "client-20", true, nullptr},
        {CommandLink, 0, QByteArray(791, 'o'), true, nullptr},
        {BackupLink, 18, "client-18", false, "Backup command not allowed !"},
        {BackupLink, 20, "client-20", false, "Backup command not allowed !"},
        {BackupLink, 3, "client-3", true, nullptr},
        {VideoLink, MessageFrame, impersonation, false, "Login message not allowed !"},
        {CommandLink, MessageFrame, netLogin, false, "Login message not allowed !"},
        {ControlLink, MessageFrame, netLogin, false, "Login message not allowed !"},
        {CommandLink, MessageFrame, otherMessage, true, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " type " << c.type);
        m_log.clear();
        wire::Listener listener;
        setRecorder("dvrA", 0, c.kind, listener.port());
        wire::Socket client = open("dvrA", c.kind);
        client.send(c.type, c.body);
        // Frames keep their order, so when the marker arrives the frame before it has either come
        // through or been dropped. This settles the negative cases without waiting for a time-out.
        client.send(50, "marker");
        wire::Socket recorder = listener.accept();
        ASSERT_TRUE(recorder.isOpen());
        // Also checks the order: a client frame sent on before the login would be read here in
        // place of a login frame and fail.
        takeLogin(recorder, c.kind);
        bool relayed = false;
        for (;;) {
            const auto frame = recorder.read();
            ASSERT_TRUE(frame.has_value());
            if (frame->type == 50)
                break;
            relayed = relayed || (frame->type == c.type && frame->body == c.body);
        }
        EXPECT_EQ(relayed, c.relayed);
        if (c.logText) {
            EXPECT_TRUE(logged(QString::fromLatin1(c.logText)));
        }
    }
}

TEST_F(ProxyTest, RecorderFramesRelayedUnchanged)
{
    start();
    wire::Listener listener;
    setRecorder("dvrA", 0, VideoLink, listener.port());
    wire::Socket client = open("dvrA", VideoLink);
    wire::Socket recorder = listener.accept();
    takeLogin(recorder, VideoLink);
    expectConnected(client);

    const QByteArray big = pattern(1 << 20, 3);
    // A challenge belongs to the backup login. On a video link it is not passed on, so the
    // client's first frame below must be type 60.
    recorder.send(ChallengeFrame, "not on a video link");
    recorder.send(60, big);
    // A frame without a body is still a frame and has to arrive as one.
    recorder.send(61, QByteArray());
    const auto first = client.read();
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->type, 60);
    EXPECT_TRUE(first->body == big);
    const auto second = client.read();
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(second->type, 61);
    EXPECT_TRUE(second->body.isEmpty());

    // Another seed than in the first direction, so the recorder's own data sent back to it could
    // not pass for the client's.
    const QByteArray back = pattern(1 << 20, 5);
    client.send(62, back);
    const auto relayed = recorder.read();
    ASSERT_TRUE(relayed.has_value());
    EXPECT_EQ(relayed->type, 62);
    EXPECT_TRUE(relayed->body == back);
}

TEST_F(ProxyTest, FrameOverTheLimitFromTheRecorderEndsTheLink)
{
    start();
    wire::Listener listener;
    setRecorder("dvrA", 0, CommandLink, listener.port());
    wire::Socket client = open("dvrA", CommandLink);
    wire::Socket recorder = listener.accept();
    takeLogin(recorder, CommandLink);
    expectConnected(client);
    recorder.send(60, "before");
    // A body of kMaxSendFrame bytes already counts as over the limit. The frame sent before it
    // must still reach the client, followed by the closed status instead of an error, and both
    // connections end.
    recorder.send(61, QByteArray(IfMsgSocket::kMaxSendFrame, 'b'));
    const auto before = client.read();
    ASSERT_TRUE(before.has_value());
    EXPECT_EQ(before->type, 60);
    const Status s = status(client.read());
    EXPECT_EQ(s.text, QStringLiteral("Proxy closed"));
    EXPECT_EQ(s.code, Closed);
    EXPECT_TRUE(client.waitForEnd());
    EXPECT_TRUE(recorder.waitForEnd());
    EXPECT_TRUE(logged("over the limit"));
}

TEST_F(ProxyTest, ChallengeBodyBound)
{
    start();
    // The largest challenge that is answered and the first that is not, one byte longer. takeLogin
    // is not used because it would send its own short challenge.
    for (const int size : {kMaxChallengeSize, kMaxChallengeSize + 1}) {
        SCOPED_TRACE(size);
        wire::Listener listener;
        setRecorder("dvrA", 0, BackupLink, listener.port());
        wire::Socket client = open("dvrA", BackupLink);
        wire::Socket recorder = listener.accept();
        const auto request = recorder.read();
        ASSERT_TRUE(request && request->type == ChallengeRequestFrame);
        expectConnected(client);
        const QByteArray challenge(size, 'x');
        recorder.send(ChallengeFrame, challenge);
        if (size <= kMaxChallengeSize) {
            const auto answer = recorder.read();
            ASSERT_TRUE(answer.has_value());
            EXPECT_EQ(answer->type, LoginFrame);
            // The answer is 32 characters and a terminating zero at byte 300, computed from the
            // recorder's user password and the whole challenge. The account name stands at the
            // start of the frame.
            EXPECT_EQ(answer->body.mid(300, 33),
                challengeAnswer(kUserPassword, challenge).toLatin1() + QByteArray(1, '\0'));
            EXPECT_EQ(answer->body.left(8), QByteArray("dvruser\0", 8));
        } else {
            // The link is refused without a login frame: the client gets the error and both
            // connections end.
            const Status s = status(client.read());
            EXPECT_EQ(s.text, QStringLiteral("Access denied!"));
            EXPECT_EQ(s.code, Error);
            EXPECT_TRUE(client.waitForEnd());
            EXPECT_TRUE(recorder.waitForEnd());
        }
    }
}

TEST_F(ProxyTest, TeardownFromEitherSideAndStop)
{
    start();
    enum class From { Client, Recorder, Stop };
    for (const From from : {From::Client, From::Recorder, From::Stop}) {
        SCOPED_TRACE(int(from));
        wire::Listener listener;
        setRecorder("dvrA", 0, CommandLink, listener.port());
        wire::Socket client = open("dvrA", CommandLink);
        wire::Socket recorder = listener.accept();
        takeLogin(recorder, CommandLink);
        expectConnected(client);
        ASSERT_EQ(proxyCount(), 1);
        switch (from) {
        case From::Client:
            client.close();
            EXPECT_TRUE(recorder.waitForEnd());
            break;
        case From::Recorder: {
            // The end of the recorder's connection is reported as its error.
            recorder.close();
            const Status s = status(client.read());
            EXPECT_EQ(s.text, QStringLiteral("Proxy: End of file"));
            EXPECT_EQ(s.code, Error);
            EXPECT_TRUE(client.waitForEnd());
            break;
        }
        case From::Stop:
            // Stopping ends both connections of the link.
            onNetwork([&] { m_proxy->stop(); });
            EXPECT_TRUE(client.waitForEnd());
            EXPECT_TRUE(recorder.waitForEnd());
            break;
        }
        // The next round expects exactly one link, so this one must be gone first. The log is not
        // cleared between the rounds, and the lines of the three endings are looked up together
        // after the loop.
        EXPECT_TRUE(waitFor([&] { return proxyCount() == 0; }));
    }
    EXPECT_TRUE(logged("Client closed!"));
    EXPECT_TRUE(logged("DVR error! End of file"));
    EXPECT_TRUE(logged("Proxy: Stopped"));
}

TEST_F(ProxyTest, StopClosesALinkStillConnecting)
{
    start();
    // A listener whose backlog is full accepts no further connection, so the
    // proxy's connection stays in the making.
    wire::Listener listener(0);
    wire::Socket filler = wire::Socket::connectTo(listener.port());
    setRecorder("dvrA", 0, CommandLink, listener.port());
    wire::Socket client = open("dvrA", CommandLink);
    const Status s = status(client.read());
    EXPECT_EQ(s.code, Connecting);
    onNetwork([&] { m_proxy->stop(); });
    EXPECT_TRUE(client.waitForEnd());
    // Read without polling: stop() removes the links itself, even one whose connection to the
    // recorder is not finished.
    EXPECT_EQ(proxyCount(), 0);
}

TEST_F(ProxyTest, ConnectionWithoutOpenRequestTimesOut)
{
    // 300 ms in place of the default 30 seconds. The client below sends nothing, so only the
    // time-out can end its connection.
    start({}, 300);
    wire::Socket idle = wire::Socket::connectTo(m_port);
    EXPECT_TRUE(idle.waitForEnd());
    EXPECT_TRUE(logged("No open request in time"));
    EXPECT_TRUE(waitFor([&] { return proxyCount() == 0; }));
}

// Frames relayed to a client just before the recorder closes still reach it,
// then the closed status. Whether the proxy still holds frames when the
// recorder closes depends on how much the kernel's socket buffers took: the
// case is run again until it did, a few times at most.
TEST_F(ProxyTest, FramesRelayedBeforeTheRecorderClosedStillArrive)
{
    start();
    bool held = false;
    for (int attempt = 0; attempt < 5 && !held; ++attempt) {
        SCOPED_TRACE(attempt);
        m_log.clear();
        wire::Listener listener;
        setRecorder("dvrA", 0, CommandLink, listener.port());
        wire::Socket client = wire::Socket::connectTo(m_port);
        // A small receive buffer keeps the kernel on the client's side from taking much of the
        // data. The client reads nothing until the recorder has closed, so the rest has to wait in
        // the proxy.
        client.setReceiveBuffer(16384);
        OpenRequest request;
        request.dvrId = "dvrA";
        request.kind = CommandLink;
        request.login = "op";
        request.password = "op-pass";
        client.send(OpenFrame, makeOpenRequest(request));
        wire::Socket recorder = listener.accept();
        takeLogin(recorder, CommandLink);
        expectConnected(client);
        // A small kernel buffer towards the client: the kernel cannot take
        // the frames below at once, whether they go out straight or queued.
        onNetwork([&] {
            m_proxy->proxy(m_proxy->proxyIds().first())->clientSocket()->setSendBufferSize(16384);
            return 0;
        });
        // Below the high mark of the send buffer, so the recorder is read to its end.
        const int frames = 3;
        const QByteArray body = pattern(600000, 9);
        for (int i = 0; i < frames; ++i)
            ASSERT_TRUE(recorder.send(70 + i, body));
        recorder.close();
        // The line shows that the proxy has seen the recorder's end. The amount still held is read
        // before the client takes its first frame, as reading would drain it. The log was cleared
        // at the start of the attempt, so the line belongs to this one.
        ASSERT_TRUE(waitFor([&] { return logged("DVR error!"); }));
        // The case at hand: the proxy still holds frames for the client.
        held = pending().first > 0;
        for (int i = 0; i < frames; ++i) {
            const auto frame = client.read();
            ASSERT_TRUE(frame.has_value()) << i;
            EXPECT_EQ(frame->type, 70 + i);
            EXPECT_TRUE(frame->body == body);
        }
        // The status comes behind the relayed frames, so the link must not have shut the client's
        // connection before they were gone.
        EXPECT_EQ(status(client.read()).code, Error);
        EXPECT_TRUE(client.waitForEnd());
        // The next attempt takes the first proxy id for its own link, which holds only when this
        // link has been removed.
        ASSERT_TRUE(waitFor([&] { return proxyCount() == 0; }));
    }
    EXPECT_TRUE(held) << "the proxy never held frames when the recorder closed";
}

// A side that does not read makes the proxy stop reading the other side: what
// it holds stays near the high mark of the send buffer, and nothing is lost.
TEST_F(ProxyTest, BackPressureBoundsWhatTheProxyHolds)
{
    start();
    const int frames = 24;
    // 2097152 for the high mark, two frames of 1 MiB with 8 bytes more each, and 64 KiB to spare:
    // 4259856 bytes, about 4 MiB. The 24 frames come to 24 MiB, so a proxy that kept reading would
    // exceed this many times over.
    const qint64 bound = 2 * 1048576 + 2 * ((1 << 20) + 8) + 65536;
    for (const bool slowClient : {true, false}) {
        SCOPED_TRACE(slowClient ? "slow client" : "slow recorder");
        wire::Listener listener;
        setRecorder("dvrA", 0, CommandLink, listener.port());
        wire::Socket client = open("dvrA", CommandLink);
        wire::Socket recorder = listener.accept(10000, 16384);
        takeLogin(recorder, CommandLink);
        expectConnected(client);
        client.setReceiveBuffer(16384);
        wire::Socket &writer = slowClient ? recorder : client;
        wire::Socket &reader = slowClient ? client : recorder;
        std::atomic<int> sent {0};
        // The writer needs its own thread: send blocks once the proxy stops reading and the
        // kernel's buffers are full, and the reading that frees it happens on the test's thread.
        // The counter is atomic because both threads use it.
        std::thread writing([&] {
            const QByteArray body = pattern(1 << 20, 1);
            for (int i = 0; i < frames; ++i) {
                if (!writer.send(80, body))
                    return;
                sent.store(i + 1);
            }
        });
        qint64 most = 0;
        auto sample = [&] {
            const auto p = pending();
            // The side that does not read is the one whose send buffer fills: the client's when
            // the recorder writes, the recorder's when the client writes.
            most = std::max(most, slowClient ? p.first : p.second);
        };
        // The writer is held up well before all is written.
        EXPECT_TRUE(waitFor([&] {
            sample();
            return most >= 1048576;
        }));
        // At least 1 MiB is held and nothing has been read yet, so the writer must be stuck before
        // its last frame.
        EXPECT_LT(sent.load(), frames);
        int received = 0;
        while (received < frames) {
            const auto frame = reader.read();
            ASSERT_TRUE(frame.has_value()) << received;
            EXPECT_EQ(frame->type, 80);
            EXPECT_EQ(frame->body.size(), 1 << 20);
            ++received;
            // Sampling goes on while the frames are drained, because the proxy then reads again
            // and its buffer can rise to a new peak.
            sample();
        }
        // The last frame can be received before the writer has stored its count, so the count is
        // compared after the thread has ended.
        writing.join();
        EXPECT_EQ(sent.load(), frames);
        EXPECT_LE(most, bound);
    }
}

// A command of the application's dispatcher to "@host@id@3" goes through the
// proxy to the recorder simulator and its answer comes back.
TEST_F(ProxyTest, DispatcherCommandThroughTheProxy)
{
    start();
    nettest::Peer peer(
        {"recorder", "--login", kUserLogin, "--password", kUserPassword}, "recorderpeer.py");
    ASSERT_NE(peer.port(), 0);
    setRecorder("dvrA", 0, CommandLink, peer.port());
    // The dispatcher is given a plain pointer and the command finishes later, so the holder keeps
    // it alive until the checks are done.
    QIfHolder<nettest::QAddOne> command = qIoCreate<nettest::QAddOne>(m_app->ioManager());
    ASSERT_TRUE(command);
    command->requestRecord().value = 41;
    command->requestRecord().text = "abc";
    // The address names the proxy's host, the recorder and link kind 3, the command link, and the
    // port is the proxy's. "op" and its password are meant for the proxy; the recorder sees its
    // own account "dvruser", as the last check confirms.
    m_app->cmdDispatcher()->dispatch("object.test", command.get(), "@127.0.0.1@dvrA@3", m_port,
        "op", "op-pass", 10000, IfNetworkCmdDispatcher::MessageLogin, 0);
    ASSERT_TRUE(waitFor([&] { return command->isFinished(); }));
    EXPECT_EQ(command->status(), 1);
    // The simulator adds one to the number and turns the text into capitals, 41 and "abc" into 42
    // and "ABC", so the values prove that the answer came from the recorder and is not the request
    // sent back.
    EXPECT_EQ(command->responseRecord().value, 42);
    EXPECT_EQ(command->responseRecord().text, QStringLiteral("ABC"));
    EXPECT_TRUE(peer.waitForLine("c1 request object.test 41 abc"));
    EXPECT_TRUE(peer.lines().contains("c1 message-login dvruser userpw"));
}

} // namespace
