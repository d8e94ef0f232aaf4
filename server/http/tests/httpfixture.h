/*
 * Brings up a whole application for a test and lets the test talk to its HTTP server from outside.
 * start() adds the plug-ins, fills in groups, users and devices, connects the profile, writes the
 * settings and then loads the HTTP plug-in with them; the port the server reports goes to m_port,
 * which call() and client() use. Requests to the test object end in TestObject, whose lists and
 * result code are shared with the test's thread. TearDown() takes things apart in a fixed order,
 * with the object detached before the application ends.
 */
#pragma once

// The HTTP plug-in inside a running application with the real user manager,
// a served test object, and a blocking client on 127.0.0.1 that speaks
// HTTP/1.1 over a plain socket (so that it can also send what no regular
// client would).

#include "server/http/corepluginhttp.h"
#include "server/users/usercache.h"
#include "server/users/usermanager.h"

#include "framework/frameworkappmodule.h"
#include "media/mediaappmodule.h"

#include "core/app.h"
#include "core/ifconnectionmanager.h"
#include "core/ifdeviceinfo.h"
#include "core/ifdevicemanager.h"
#include "core/ifobjectmanager.h"
#include "core/ifobjectproxy.h"
#include "core/ifsettings.h"
#include "core/ifuserex.h"
#include "core/objectproxyobserver.h"

#include "tests/support/appfixture.h"
#include "tests/support/logcapture.h"
#include "tests/support/runon.h"
#include "tests/support/waitfor.h"

#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QMap>
#include <QMutex>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>

namespace httptest {

// Serves as the owner of the plug-ins, as the id of the application's own device and as the last
// part of the test object's path.
const QString kOwner = QStringLiteral("tolmarc");
const QString kTestObject = QStringLiteral("object.test");

// A header that comes twice keeps its last value. header() lowers the name it is asked for, so
// callers may write it in any case.
struct Reply
{
    int status = 0;
    QByteArray statusLine;
    QMap<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;
    QByteArray header(const QByteArray &name) const { return headers.value(name.toLower()); }
};

// The pair is encoded as it stands: "op" and "op-pass" become the Base64 form of "op:op-pass".
inline QByteArray basic(const QByteArray &user, const QByteArray &password)
{
    return "Basic " + (user + ':' + password).toBase64();
}

// A blocking HTTP/1.1 client on a plain socket in the test's thread.
class RawClient
{
public:
    explicit RawClient(quint16 port)
    {
        m_socket.connectToHost(QHostAddress::LocalHost, port);
        // The result is not looked at here; a failed connection shows in isConnected() or as a
        // missing reply.
        m_socket.waitForConnected(10000);
    }
    bool isConnected() const { return m_socket.state() == QAbstractSocket::ConnectedState; }
    QTcpSocket &socket() { return m_socket; }

    void send(const QByteArray &bytes)
    {
        m_socket.write(bytes);
        // No event loop runs in this thread while a test blocks, so the bytes leave the socket
        // only during such a wait.
        m_socket.waitForBytesWritten(10000);
    }
    // Separate from exchange() so that a test can send a request and leave without reading the
    // answer. Extra headers have to end with "\r\n" each, since the blank line follows them
    // directly.
    static QByteArray request(const QByteArray &method, const QByteArray &target,
        const QByteArray &authorization, const QByteArray &body = {},
        const QByteArray &headers = {})
    {
        QByteArray text = method + ' ' + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
        // An empty value leaves the header out altogether, which is how a test asks without
        // credentials.
        if (!authorization.isEmpty())
            text += "Authorization: " + authorization + "\r\n";
        if (!body.isEmpty())
            text += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
        // A command is posted as XML unless the test says otherwise.
        if (method == "POST" && !headers.toLower().contains("content-type:"))
            text += "Content-Type: application/xml; charset=utf-8\r\n";
        return text + headers + "\r\n" + body;
    }
    std::optional<Reply> exchange(const QByteArray &method, const QByteArray &target,
        const QByteArray &authorization, const QByteArray &body = {},
        const QByteArray &headers = {})
    {
        send(request(method, target, authorization, body, headers));
        return read();
    }

    // One response: its head, then the body by its length, its chunks, or
    // up to the end of the connection.
    std::optional<Reply> read(int timeoutMs = 15000)
    {
        int end = -1;
        // The buffer may already hold this head: bytes that came in along with the previous
        // response are kept.
        while ((end = m_buffer.indexOf("\r\n\r\n")) < 0)
            if (!fill(timeoutMs))
                return std::nullopt;
        Reply reply;
        // Lines end with "\r\n", so splitting at '\n' leaves a '\r' that the trimming below takes
        // off.
        const QList<QByteArray> lines = m_buffer.left(end).split('\n');
        m_buffer.remove(0, end + 4);
        reply.statusLine = lines.value(0).trimmed();
        // From "HTTP/1.1 200 OK" the second word is 200. A line without one gives 0, which matches
        // no expected status.
        reply.status = reply.statusLine.split(' ').value(1).toInt();
        for (int i = 1; i < lines.size(); ++i) {
            // The first colon ends the name, so later ones stay in the value. Lines without a name
            // are skipped.
            const int colon = lines.at(i).indexOf(':');
            if (colon > 0)
                reply.headers.insert(lines.at(i).left(colon).trimmed().toLower(),
                    lines.at(i).mid(colon + 1).trimmed());
        }
        if (reply.headers.contains("content-length")) {
            const int length = reply.headers.value("content-length").toInt();
            while (m_buffer.size() < length)
                if (!fill(timeoutMs))
                    return std::nullopt;
            reply.body = m_buffer.left(length);
            // Only this body is taken out; what follows belongs to the next response on the
            // connection.
            m_buffer.remove(0, length);
        } else if (reply.headers.value("transfer-encoding") == "chunked") {
            for (;;) {
                int lineEnd = -1;
                while ((lineEnd = m_buffer.indexOf("\r\n")) < 0)
                    if (!fill(timeoutMs))
                        return std::nullopt;
                const int size = m_buffer.left(lineEnd).toInt(nullptr, 16);
                // Size line, line end, data and line end must all be there. For "5\r\nhello\r\n"
                // lineEnd is 1 and size 5, so 10 bytes are needed and removed.
                while (m_buffer.size() < lineEnd + 2 + size + 2)
                    if (!fill(timeoutMs))
                        return std::nullopt;
                reply.body += m_buffer.mid(lineEnd + 2, size);
                m_buffer.remove(0, lineEnd + 2 + size + 2);
                // The last chunk is "0\r\n\r\n". Its 5 bytes are removed before the loop ends, so
                // the next response starts at the front of the buffer.
                if (size == 0)
                    break;
            }
        } else if (!reply.headers.value("content-type").startsWith("multipart/")) {
            // Without a length the body ends with the connection. If the server keeps it open,
            // this returns only after a full timeout without new bytes.
            while (fill(timeoutMs)) { }
            reply.body = m_buffer;
            m_buffer.clear();
        }
        // A multipart answer arrives here with an empty body. It has no end to wait for, and its
        // bytes stay in the buffer for readUntil().
        return reply;
    }
    // Bytes of an open-ended response until the text is among them.
    bool readUntil(const QByteArray &text, int timeoutMs = 15000)
    {
        // The text stays in the buffer, so a second search for it succeeds at once unless the
        // caller empties buffer() first. The timeout applies to each wait for new bytes, not to
        // the whole search.
        while (!m_buffer.contains(text))
            if (!fill(timeoutMs))
                return false;
        return true;
    }
    QByteArray &buffer() { return m_buffer; }
    // Everything up to the end of the connection; nullopt when it stays open.
    std::optional<QByteArray> readToClose(int timeoutMs = 15000)
    {
        QElapsedTimer timer;
        timer.start();
        while (m_socket.state() == QAbstractSocket::ConnectedState) {
            if (timer.elapsed() > timeoutMs)
                return std::nullopt;
            // Each wait gets what is left of the total time: after 14990 of 15000 ms, 10 ms. The
            // lower bound of 1 matters because Qt takes -1 as a wait without limit.
            fill(int(qMax<qint64>(1, timeoutMs - timer.elapsed())));
        }
        m_buffer += m_socket.readAll();
        QByteArray all = m_buffer;
        m_buffer.clear();
        return all;
    }

private:
    // Appends what has arrived and waits only when nothing is there. False means a timeout or a
    // closed connection; bytes that are still found then are kept, so callers lose no data by
    // stopping.
    bool fill(int timeoutMs)
    {
        if (m_socket.bytesAvailable() == 0 && !m_socket.waitForReadyRead(timeoutMs)) {
            m_buffer += m_socket.readAll();
            return false;
        }
        m_buffer += m_socket.readAll();
        return true;
    }

    QTcpSocket m_socket;
    // Received and not yet used up by a reader. It outlives the single call, which is what lets
    // several responses be read from one connection.
    QByteArray m_buffer;
};

// The test object "object.test" of the owner: every command and message
// that arrives is recorded; commands complete with the code set.
class TestObject
{
public:
    explicit TestObject(IfApp *app)
        : m_observer(app->taskScheduler(), kOwner, 0)
    {
        m_observer.addHandler(
            this, &TestObject::onAny, QObjectProxyAccessRule::deviceAccess(kOwner));
    }
    void onAny(int, IfMsgBase *command)
    {
        {
            // Entered before the command finishes, so that a test that has the answer finds the
            // entry. The lock ends before finish(), which therefore runs without it.
            QMutexLocker locker(&m_lock);
            m_received.append(command->typeName());
            auto *user = qIfCast<IfUserEx>(command->context());
            // Adds an entry even without a user, so both lists keep the same length and an index
            // means the same message in both.
            m_users.append(user ? user->login() : QString());
            if (user)
                user->release();
        }
        // Only commands are finished; a message has no result to give.
        if (command->isCommand())
            command->finish(m_code.load());
    }
    QStringList received()
    {
        QMutexLocker locker(&m_lock);
        // Returns a copy made under the lock, as the handler may append while the test looks at
        // the list.
        return m_received;
    }
    QStringList users()
    {
        QMutexLocker locker(&m_lock);
        return m_users;
    }
    QObjectProxyObserver &observer() { return m_observer; }
    // Set by the test and read by the handler in another thread, hence atomic.
    std::atomic<int> m_code {1};

private:
    QMutex m_lock;
    QStringList m_received;
    QStringList m_users;
    QObjectProxyObserver m_observer;
};

class HttpServerTest : public ::testing::Test
{
protected:
    // Runs f through the application's task scheduler and returns its result. The observer is
    // attached and detached this way, and the HTTP plug-in loaded.
    template <class F> auto onCore(F f) -> std::invoke_result_t<F &>
    {
        return tolmarc::test::runOn(m_app->taskScheduler(), std::move(f));
    }
    // options: extra command-line options; config: the "HttpConfig" values
    // before the plug-in loads (the server listens on 127.0.0.1, port 0,
    // with the API on unless they say otherwise).
    void start(
        const QStringList &options = {}, const QVariantHash &config = {}, bool listening = true)
    {
        // QFile::copy() does not overwrite, so start() can run only once in a test.
        ASSERT_TRUE(QFile::copy(QStringLiteral(TOLMARC_ACCESS_RIGHTS_FILE),
            m_fixture.applicationPath() + QStringLiteral("/access_rights.xml")));
        m_app = m_fixture.make(options);
        // Set before the plug-ins are added, so that logged() also finds the lines they write
        // while starting.
        m_app->log()->setFilter(&m_log);
        m_users = new QUserManager(kOwner);
        ASSERT_TRUE(m_app->pluginManagerObject().addPlugin(m_users));
        m_http = new QCorePluginHttp(kOwner);
        ASSERT_TRUE(m_app->pluginManagerObject().addPlugin(m_http));
        m_app->initApplication();
        QUserGroupInfo admins;
        admins.id = 1;
        admins.name = QStringLiteral("Admins");
        QUserGroupDevice device;
        device.device = kOwner;
        device.admin = true;
        admins.devices.append(device);
        // Copies the entry with its admin flag and changes only the device, so the administrators
        // have "tolmarc" and "dvr1".
        QUserGroupDevice other = device;
        other.device = QStringLiteral("dvr1");
        admins.devices.append(other);
        m_users->cache().setGroup(admins);
        QUserGroupInfo operators;
        operators.id = 2;
        operators.name = QStringLiteral("Operators");
        // The list above holds its own copy, so the entry can be reused. The operators get
        // "tolmarc" without admin and no "dvr1", the difference the device list tests rest on.
        device.admin = false;
        QUserGroupDeviceType video;
        video.type = QStringLiteral("video");
        video.mask = {true, false, false};
        device.types.append(video);
        operators.devices.append(device);
        m_users->cache().setGroup(operators);
        addUser("admin", "admin:pass", 1);
        addUser("op", "op-pass", 2);

        QIfHolder<IfDeviceInfo> dvr;
        ASSERT_TRUE(m_app->deviceManager()->device(QStringLiteral("dvr1"), dvr.slot()));
        dvr->setName(QStringLiteral("Recorder 1"));
        dvr->setActive(true);
        QIfHolder<IfDeviceInfo> own;
        ASSERT_TRUE(m_app->deviceManager()->device(kOwner, own.slot()));
        own->setName(QStringLiteral("Tolmarc"));
        own->setActive(true);

        m_object = std::make_unique<TestObject>(m_app.get());
        onCore([&] {
            // Gives the path "object.test..tolmarc"; requests name only the part before the two
            // dots.
            m_object->observer().attachPath(
                m_app->objectManager(), kTestObject + QStringLiteral("..") + kOwner);
        });
        ASSERT_TRUE(m_app->connectionManager()->connect(kOwner, QString(), QString()));
        // The settings groups work under the connected profile: the values go
        // in after the connection, and a second load reads them.
        IfSettings *group = nullptr;
        ASSERT_TRUE(m_app->settingsManager()->coreGroup(QStringLiteral("HttpConfig"), &group));
        {
            QIfHolder<IfSettings> held = QIfHolder<IfSettings>::adopt(group);
            held->setValue(QStringLiteral("httpEnabled"), true);
            held->setValue(QStringLiteral("httpPort"), 0);
            held->setValue(QStringLiteral("httpInterface"), QStringLiteral("127.0.0.1"));
            held->setValue(QStringLiteral("httpAPI"), true);
            // Comes after the defaults, so a test's value replaces them: {"httpAPI", false}
            // overwrites the true above.
            for (auto it = config.begin(); it != config.end(); ++it)
                held->setValue(it.key(), it.value());
            held->sync();
        }

        onCore([&] { m_http->load(); });
        // A test whose server is switched off, or is not meant to listen, skips the wait, and
        // m_port stays 0.
        if (listening && config.value(QStringLiteral("httpEnabled"), true).toBool())
            m_port = waitForPort();
    }
    void TearDown() override
    {
        // start() may have failed before it made the application, or a test may not have called
        // it.
        if (!m_app)
            return;
        // Detached in the thread that attached it, and before the object is destroyed below, so no
        // message can reach a handler that is gone.
        if (m_object)
            onCore([&] { m_object->observer().detach(); });
        m_app->connectionManager()->disconnect();
        m_app->exitApplication();
        m_object.reset();
        m_app->log()->setFilter(nullptr);
        m_app.reset();
    }
    void addUser(const char *login, const char *password, qint64 group)
    {
        QUserInfo user;
        user.login = QString::fromLatin1(login);
        user.passwordMd5 = QUserCache::passwordMd5(QString::fromLatin1(password));
        // Refers to a group by its id: 1 for the administrators and 2 for the operators set up in
        // start().
        user.groupId = group;
        ASSERT_TRUE(m_users->cache().setUser(user));
    }
    // The port of "Listening on port N"; 0 when the server does not listen.
    quint16 waitForPort()
    {
        const QString prefix = QStringLiteral("Listening on port ");
        // The result of the wait is not needed: the text is read again below, and a failure
        // reports it together with the whole log.
        tolmarc::test::waitFor([&] { return m_http->status()->state1().startsWith(prefix); });
        const QString state = m_http->status()->state1();
        if (!state.startsWith(prefix))
            ADD_FAILURE() << "not listening: " << state.toStdString() << "\n"
                          << m_log.entries().join(QLatin1Char('\n')).toStdString();
        // "Listening on port 8080" without its first 18 characters leaves "8080".
        return state.startsWith(prefix) ? quint16(state.mid(prefix.size()).toUInt()) : 0;
    }
    bool logged(const QString &text)
    {
        // Looks once and does not wait. A line written by another thread after the answer needs a
        // waitFor() around this call.
        for (const QString &line : m_log.entries())
            if (line.contains(text))
                return true;
        return false;
    }
    std::unique_ptr<RawClient> client() { return std::make_unique<RawClient>(m_port); }
    std::optional<Reply> call(const QByteArray &method, const QByteArray &target,
        const QByteArray &authorization = basic("admin", "admin:pass"), const QByteArray &body = {},
        const QByteArray &headers = {})
    {
        // A new connection for each call, closed on return, so calls share no connection state.
        RawClient c(m_port);
        return c.exchange(method, target, authorization, body, headers);
    }
    // Runs a command on an object of the owner as the user (none: no context).
    template <class T>
    qint32 runCommand(const QString &path, QIfHolder<T> &command, const char *user = nullptr)
    {
        if (user) {
            IfUserEx *context = nullptr;
            // Compared as QByteArray because two char pointers would compare addresses. Any name
            // other than "admin" is tried with the operator's password.
            const char *password = QByteArray(user) == "admin" ? "admin:pass" : "op-pass";
            if (!m_users->login(QString::fromLatin1(user), QString::fromLatin1(password), &context))
                return -1;
            command->setContext(context);
            // Gives back the reference that login() handed out, after the command has been given
            // the context.
            context->release();
        }
        QIfHolder<IfObjectProxy> proxy;
        // A result of -1 means that the command was not sent: the login failed or no object has
        // this path.
        if (!m_app->objectManager()->queryObject(path, IfObjectProxy::kId, proxy.voidSlot()))
            return -1;
        proxy->request(command.get());
        tolmarc::test::waitFor([&] { return command->isFinished(); }, 30000);
        // After 30 s without an end this is the status of a command that is still running.
        return command->status();
    }

    // Members are destroyed in reverse order, so the object goes before the application, and the
    // log capture and the fixture outlive both.
    tolmarc::test::AppFixture m_fixture {{qFrameworkAppModule(), qMediaAppModule()}};
    QTestLogCapture m_log;
    std::unique_ptr<QApp> m_app;
    QUserManager *m_users = nullptr;
    QCorePluginHttp *m_http = nullptr;
    std::unique_ptr<TestObject> m_object;
    quint16 m_port = 0;
};

} // namespace httptest
