// Static files of the folder "http" beside the program, with curl and the
// plain client as peers.

#include "server/http/tests/httpfixture.h"

#include <QDir>
#include <QProcess>
#include <QRandomGenerator>

using namespace httptest;

namespace {

// The password itself contains a colon, so a request passes only if the server splits the decoded
// credentials at the first colon and keeps the rest as the password.
const QByteArray kStaticAdmin = basic("admin", "admin:pass");

// A failed ASSERT leaves only this helper: the test is marked as failed, but the caller goes on.
void writeFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(data), data.size());
}

} // namespace

class HttpStaticTest : public HttpServerTest
{
protected:
    void SetUp() override
    {
        // The served folder lies one level below the program's folder. secret.htm is put into that
        // parent, outside what may be served.
        m_root = m_fixture.applicationPath() + QStringLiteral("/http");
        ASSERT_TRUE(QDir().mkpath(m_root + QStringLiteral("/sub")));
        writeFile(m_root + QStringLiteral("/index.htm"), "<html>start</html>");
        writeFile(m_root + QStringLiteral("/logo.JPG"), "jpeg");
        writeFile(m_root + QStringLiteral("/archive.tar.gz"), "gz");
        writeFile(m_root + QStringLiteral("/noext"), "x");
        writeFile(m_root + QStringLiteral("/sub/page.html"), "<p>sub</p>");
        writeFile(m_fixture.applicationPath() + QStringLiteral("/secret.htm"), "secret");
        // Two links lead out of the served folder, one to a file and one to a whole folder. The
        // third stays inside and must still be served, so refusing every link would fail the test.
        ASSERT_TRUE(QFile::link(m_fixture.applicationPath() + QStringLiteral("/secret.htm"),
            m_root + QStringLiteral("/out.htm")));
        ASSERT_TRUE(QFile::link(m_fixture.applicationPath(), m_root + QStringLiteral("/up")));
        ASSERT_TRUE(QFile::link(
            m_root + QStringLiteral("/sub/page.html"), m_root + QStringLiteral("/inside.htm")));
    }
    QString m_root;
};

TEST_F(HttpStaticTest, FilesStatusesAndTypes)
{
    start();
    const auto index = call("GET", "/");
    ASSERT_TRUE(index.has_value());
    EXPECT_EQ(index->status, 200);
    EXPECT_EQ(index->header("Content-Type"), "text/html");
    // The length is 6 for the opening tag, 5 for the text and 7 for the closing tag, together 18.
    EXPECT_EQ(index->header("Content-Length"), "18");
    EXPECT_EQ(index->header("Cache-Control"), "no-cache, no-store, must-revalidate");
    EXPECT_EQ(index->body, "<html>start</html>");

    // What counts is where a path ends after dots, percent codes and links are resolved:
    // "/sub/../index.htm" stays inside and gives 200, while "/%2e%2e/secret.htm" ends one level
    // above and gives 403. A name that does not exist gives 404. An existing file without a served
    // suffix gives 406, as does a folder; the upper-case JPG is among these.
    const QList<QPair<QByteArray, int>> cases {
        {"/index.htm?x=1", 200},
        {"/sub/page.html", 200},
        {"/inside.htm", 200},
        {"/sub/../index.htm", 200},
        {"/../secret.htm", 403},
        {"/%2e%2e/secret.htm", 403},
        {"/sub/%2E%2E/%2e%2e/secret.htm", 403},
        {"/out.htm", 403},
        {"/up/secret.htm", 403},
        {"/nothing.htm", 404},
        {"/logo.JPG", 406},
        {"/archive.tar.gz", 406},
        {"/sub", 406},
        {"/sub/", 406},
        {"/noext", 406},
    };
    for (const auto &c : cases) {
        const auto reply = call("GET", c.first);
        ASSERT_TRUE(reply.has_value()) << c.first.constData();
        EXPECT_EQ(reply->status, c.second) << c.first.constData();
        // The right status is not enough, as the body could still carry the file. The check also
        // rules out a reply that repeats the name secret.htm.
        if (c.second != 200)
            EXPECT_FALSE(reply->body.contains("secret")) << c.first.constData();
    }
}

TEST_F(HttpStaticTest, MethodCredentialsAndSwitch)
{
    start();
    EXPECT_EQ(call("POST", "/index.htm", kStaticAdmin, "a=1")->status, 405);
    // The same POST without a login gives 401 instead of 405, so credentials are checked before
    // the method.
    const auto anonymous = call("POST", "/index.htm", {}, "a=1");
    EXPECT_EQ(anonymous->status, 401);
    EXPECT_EQ(anonymous->header("WWW-Authenticate"), "Basic realm=\"User\"");
}

TEST_F(HttpStaticTest, WwwSwitchOff)
{
    // With the switch off, a request without credentials gets 403 and not 401: the switch is
    // decided before the login.
    start({}, {{QStringLiteral("httpWWW"), false}});
    EXPECT_EQ(call("GET", "/", {})->status, 403);
}

TEST_F(HttpStaticTest, ALargeFileStreamsWholeToCurl)
{
    // The 17 extra bytes make the size odd, so the last block is a partial one for any even block
    // size. Random content shows a lost, repeated or swapped block that a constant fill would
    // hide.
    QByteArray data(3 * 1024 * 1024 + 17, Qt::Uninitialized);
    for (int i = 0; i < data.size(); ++i)
        data[i] = char(QRandomGenerator::global()->bounded(256));
    writeFile(m_root + QStringLiteral("/big.png"), data);
    start();
    const QString out = m_fixture.logPath() + QStringLiteral("/big.out");
    QProcess curl;
    // With -f curl exits non-zero on an HTTP error, so the exit code also covers the status. The
    // body goes to the file, which leaves only the -w text on standard output.
    curl.start(QStringLiteral("curl"),
        {QStringLiteral("-s"), QStringLiteral("-S"), QStringLiteral("-f"), QStringLiteral("-u"),
            QStringLiteral("admin:admin:pass"), QStringLiteral("-o"), out, QStringLiteral("-w"),
            QStringLiteral("%{content_type} %{size_download}"),
            QStringLiteral("http://127.0.0.1:%1/big.png").arg(m_port)});
    ASSERT_TRUE(curl.waitForFinished(60000));
    ASSERT_EQ(curl.exitCode(), 0) << curl.readAllStandardError().constData();
    EXPECT_EQ(curl.readAllStandardOutput(), "image/png " + QByteArray::number(data.size()));
    QFile got(out);
    ASSERT_TRUE(got.open(QIODevice::ReadOnly));
    EXPECT_TRUE(got.readAll() == data);
    // The connection stays usable after the file.
    RawClient c(m_port);
    // Both requests use one connection. A byte too many or too few in the first body would spoil
    // the head of the second reply.
    ASSERT_EQ(c.exchange("GET", "/big.png", kStaticAdmin)->body.size(), data.size());
    EXPECT_EQ(c.exchange("GET", "/index.htm", kStaticAdmin)->status, 200);
}
