// The request parser and the response writer on in-memory devices.

#include "server/http/httprequest.h"
#include "server/http/httpresponse.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryFile>

#include <gtest/gtest.h>

#include <limits>

#include <limits>

#include <memory>

namespace {

// Feeds the bytes in pieces of the given size, as a connection would while
// they arrive, and returns the request once it is complete or refused (or
// the bytes ran out).
std::unique_ptr<HttpRequest> parse(const QByteArray &bytes, int piece = 1 << 30)
{
    // The loop treats Complete and each status after it as final, so the request comes back as
    // soon as the parser has decided. If the bytes run out first, the status is still below
    // Complete, and the caller has to check it.
    auto request = std::make_unique<HttpRequest>(1, nullptr);
    QBuffer buffer;
    buffer.open(QIODevice::ReadWrite);
    qint64 fed = 0;
    while (request->status() < HttpRequest::Complete) {
        // New bytes are added only when the parser has used up the old ones. A readFromSocket call
        // that leaves something unread is simply repeated on the rest.
        if (buffer.bytesAvailable() == 0) {
            if (fed >= bytes.size())
                break;
            // A QBuffer has one position for reading and writing. It is moved to the end to append
            // and then put back, otherwise the parser would read from behind the new bytes and
            // find nothing.
            const qint64 pos = buffer.pos();
            buffer.seek(buffer.size());
            // mid() cuts at the end of the array, so the last piece may be short. Ten bytes in
            // pieces of 7 give 7 and then 3; fed is then 14, which ends the feeding.
            buffer.write(bytes.mid(int(fed), piece));
            buffer.seek(pos);
            fed += piece;
        }
        request->readFromSocket(&buffer);
    }
    return request;
}

QByteArray get(const QByteArray &target, const QByteArray &headers = {})
{
    // The closing blank line follows the headers directly, so each header passed in must bring its
    // own line ending.
    return "GET " + target + " HTTP/1.1\r\nHost: x\r\n" + headers + "\r\n";
}

} // namespace

TEST(HttpRequest, ParametersPathAndDecoding)
{
    // A repeated name keeps all its values, newest first, and parameter() returns the newest. A
    // plus sign becomes a blank and %41 an A, while the broken escapes %zz and %4 stay as they
    // are. The empty piece in && does no harm, and a name without an equals sign exists with an
    // empty value.
    auto request = parse(get("/api/schema?device=dvr1&device=dvr2&a=%41+b%zz&flag&&x=%4"));
    ASSERT_EQ(request->status(), HttpRequest::Complete);
    EXPECT_EQ(request->method(), "GET");
    EXPECT_EQ(request->path(), "/api/schema");
    EXPECT_EQ(request->parameter("device"), "dvr2");
    EXPECT_EQ(request->parameters("device"), (QList<QByteArray> {"dvr2", "dvr1"}));
    EXPECT_EQ(request->parameter("a"), "A b%zz");
    EXPECT_TRUE(request->hasParameter("flag"));
    EXPECT_EQ(request->parameter("flag"), "");
    EXPECT_EQ(request->parameter("x"), "%4");
    EXPECT_EQ(HttpRequest::urlDecode("%2e%2E/%20"), "../ ");
}

TEST(HttpRequest, HeadersIgnoreCaseAndContinue)
{
    // The indented line continues the header above it. The joined value is stored as a further
    // entry and does not replace the first, so X-Long has three entries for two headers: "one",
    // "one two" and "three", listed newest first.
    auto request = parse("POST /p HTTP/1.1\r\ncontent-length: 10\r\nX-Long: one\r\n  two\r\n"
                         "X-Long: three\r\n\r\n0123456789");
    ASSERT_EQ(request->status(), HttpRequest::Complete);
    EXPECT_EQ(request->body(), "0123456789");
    EXPECT_EQ(request->header("Content-Length"), "10");
    EXPECT_EQ(request->header("x-long"), "three");
    EXPECT_EQ(request->headers("X-LONG"), (QList<QByteArray> {"three", "one two", "one"}));
}

TEST(HttpRequest, FormBodiesAreParametersOnlyWithoutOtherContentType)
{
    // Without a Content-Type the seven body bytes are read as a form, and their names join those
    // of the query string. The same bytes sent as XML stay in body() alone.
    auto plain = parse("POST /p?q=1 HTTP/1.1\r\nContent-Length: 7\r\n\r\nb=2&c=3");
    ASSERT_EQ(plain->status(), HttpRequest::Complete);
    EXPECT_EQ(plain->parameter("q"), "1");
    EXPECT_EQ(plain->parameter("b"), "2");
    auto xml = parse("POST /p HTTP/1.1\r\nContent-Type: application/xml; charset=utf-8\r\n"
                     "Content-Length: 7\r\n\r\nb=2&c=3");
    ASSERT_EQ(xml->status(), HttpRequest::Complete);
    EXPECT_FALSE(xml->hasParameter("b"));
    EXPECT_EQ(xml->body(), "b=2&c=3");
}

TEST(HttpRequest, CookiesLeaveTheHeaderTable)
{
    // The semicolon inside the quotes belongs to the value and does not end the cookie. A second
    // Cookie header adds to the first, and a name without a value still counts as a cookie.
    auto request = parse(get("/", "Cookie: a=1; b=\"x;y\"\r\nCookie: c\r\n"));
    ASSERT_EQ(request->status(), HttpRequest::Complete);
    EXPECT_EQ(request->cookies().value("a"), "1");
    EXPECT_EQ(request->cookies().value("b"), "x;y");
    EXPECT_TRUE(request->cookies().contains("c"));
    EXPECT_TRUE(request->headers("Cookie").isEmpty());
}

// Refused requests and the status they are answered with.
TEST(HttpRequest, RefusalsNameTheirStatus)
{
    struct Case
    {
        const char *name;
        QByteArray bytes;
        int code;
    };
    const QByteArray longHeader = "X: " + QByteArray(16000, 'a') + "\r\n";
    // A length that is no plain run of digits gets 400, even "+5", which ordinary number
    // conversion accepts. A run of digits too long for 64 bits gets 413. The body of 15990 bytes
    // is refused for the sum: 15 bytes of request line, 21 of header and the body make 16026. The
    // endless line has no line end at all, so the parser has to refuse it without waiting for one.
    const QList<Case> cases {
        {"two parts", "GET /\r\n\r\n", 400},
        {"no HTTP", "GET / FTP/1.0\r\n\r\n", 400},
        {"double blank", "GET  / HTTP/1.1\r\n\r\n", 400},
        {"length not a number", "POST / HTTP/1.1\r\nContent-Length: ten\r\n\r\n", 400},
        {"negative length", "POST / HTTP/1.1\r\nContent-Length: -5\r\n\r\n", 400},
        {"signed length", "POST / HTTP/1.1\r\nContent-Length: +5\r\n\r\nabcde", 400},
        {"length above the limit", "POST / HTTP/1.1\r\nContent-Length: 16001\r\n\r\n", 413},
        {"huge length", "POST / HTTP/1.1\r\nContent-Length: 99999999999999999999\r\n\r\n", 413},
        {"body too large in all",
            "POST / HTTP/1.1\r\nContent-Length: 15990\r\n\r\n" + QByteArray(15990, 'b'), 413},
        {"header too long", "GET / HTTP/1.1\r\n" + longHeader + "\r\n", 413},
        {"endless line", "GET / HTTP/1.1\r\nX: " + QByteArray(20000, 'a'), 413},
        {"multipart above the limit",
            "POST / HTTP/1.1\r\nContent-Type: multipart/form-data; boundary=b\r\n"
            "Content-Length: 1000001\r\n\r\n",
            413},
    };
    for (const Case &c : cases) {
        // The verdict must not depend on how the bytes arrive, so each case runs once whole and
        // once in pieces of 7, which split lines and line ends.
        for (int piece : {1 << 30, 7}) {
            auto request = parse(c.bytes, piece);
            EXPECT_EQ(request->status(), HttpRequest::Abort) << c.name << " piece " << piece;
            EXPECT_EQ(request->abortCode(), c.code) << c.name << " piece " << piece;
        }
    }
}

TEST(HttpRequest, ExactlyTheLimitIsAccepted)
{
    // "GET / HTTP/1.1" counts 14 bytes; the header line makes up the rest.
    const QByteArray start = "GET / HTTP/1.1\r\n";
    // Line ends do not count towards the limit. "X:" takes two bytes of the room, so room - 2
    // letters reach exactly kMaxSize and room - 1 letters pass it by one.
    const int room = HttpRequest::kMaxSize - 14;
    const QByteArray exact = start + "X:" + QByteArray(room - 2, 'a') + "\r\n\r\n";
    // Pieces of 1000 bytes spread the header over many reads, so the count has to carry over from
    // one read to the next.
    auto accepted = parse(exact, 1000);
    EXPECT_EQ(accepted->status(), HttpRequest::Complete);
    const QByteArray over = start + "X:" + QByteArray(room - 1, 'a') + "\r\n\r\n";
    auto refused = parse(over, 1000);
    EXPECT_EQ(refused->status(), HttpRequest::Abort);
    EXPECT_EQ(refused->abortCode(), 413);
}

TEST(HttpRequest, SplitRequestLinesArriveWhole)
{
    const QByteArray bytes = "POST /api/x?object=o HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc";
    // With one byte per read, even the two characters of a line end arrive in separate calls.
    auto request = parse(bytes, 1);
    ASSERT_EQ(request->status(), HttpRequest::Complete);
    EXPECT_EQ(request->path(), "/api/x");
    EXPECT_EQ(request->parameter("object"), "o");
    EXPECT_EQ(request->body(), "abc");
}

TEST(HttpRequest, PipelinedRequestsStayInTheSocket)
{
    // Both requests are in the buffer from the start. The first parser has to stop right after its
    // own blank line, because whatever it took beyond that would be lost to the second.
    QBuffer buffer;
    buffer.setData(get("/one") + get("/two"));
    buffer.open(QIODevice::ReadOnly);
    HttpRequest first(1, nullptr);
    while (first.status() < HttpRequest::Complete && buffer.bytesAvailable())
        first.readFromSocket(&buffer);
    ASSERT_EQ(first.status(), HttpRequest::Complete);
    HttpRequest second(2, nullptr);
    while (second.status() < HttpRequest::Complete && buffer.bytesAvailable())
        second.readFromSocket(&buffer);
    ASSERT_EQ(second.status(), HttpRequest::Complete);
    EXPECT_EQ(second.path(), "/two");
}

namespace {

// The line end after the payload belongs to the boundary that follows and not to the file, so a
// payload that ends in a newline must come back with exactly that newline.
QByteArray multipart(const QByteArray &filePayload)
{
    return "--xyz\r\n"
           "Content-Disposition: form-data; name=\"field\"\r\n\r\n"
           "value one\r\n"
           "--xyz\r\n"
           "Content-Disposition: form-data; name=\"upload\"; filename=\"a.txt\"\r\n"
           "Content-Type: text/plain\r\n\r\n"
        + filePayload
        + "\r\n"
          "--xyz--\r\n";
}

// A negative announced length means the real size of the body.
QByteArray multipartRequest(const QByteArray &body, qint64 announced = -1)
{
    return "POST /up HTTP/1.1\r\nContent-Type: multipart/form-data; boundary=xyz\r\n"
           "Content-Length: "
        + QByteArray::number(announced < 0 ? body.size() : announced) + "\r\n\r\n" + body;
}

} // namespace

TEST(HttpRequest, MultipartFieldsAndFiles)
{
    const QByteArray payload = "line 1\nline 2\n";
    // The boundary line is 7 bytes long with its line end, so pieces of 5 always split it across
    // reads.
    auto request = parse(multipartRequest(multipart(payload)), 5);
    ASSERT_EQ(request->status(), HttpRequest::Complete);
    EXPECT_EQ(request->parameter("field"), "value one");
    // A file part also appears as a parameter, whose value is the file name the client sent.
    EXPECT_EQ(request->parameter("upload"), "a.txt");
    QTemporaryFile *file = request->uploadedFile("upload");
    ASSERT_NE(file, nullptr);
    // readAll() returns the whole payload without a seek, so the file has to be handed out
    // positioned at its start.
    EXPECT_EQ(file->readAll(), payload);
}

TEST(HttpRequest, MultipartSizes)
{
    // A large file passes; the stored size reaching the limit aborts.
    const QByteArray big(900000, 'z');
    // Pieces of 70000 bytes bring the body in over 13 reads, so the file is put together across
    // calls.
    auto passes = parse(multipartRequest(multipart(big)), 70000);
    ASSERT_EQ(passes->status(), HttpRequest::Complete);
    EXPECT_EQ(passes->uploadedFile("upload")->size(), big.size());

    // These bytes contain no boundary line. The expected answer is still 413 for the size, not 400
    // for the form.
    const QByteArray full(HttpRequest::kMaxMultiPartSize, 'z');
    auto limit = parse(multipartRequest(full, HttpRequest::kMaxMultiPartSize), 70000);
    EXPECT_EQ(limit->status(), HttpRequest::Abort);
    EXPECT_EQ(limit->abortCode(), 413);

    // Field values count against the plain limit.
    const QByteArray fields = "--xyz\r\nContent-Disposition: form-data; name=\"f\"\r\n\r\n"
        + QByteArray(20000, 'v') + "\r\n--xyz--\r\n";
    // The whole body is far smaller than the 900000-byte file accepted above, so only the separate
    // limit for field values can refuse it.
    auto tooMuch = parse(multipartRequest(fields));
    EXPECT_EQ(tooMuch->status(), HttpRequest::Abort);
    EXPECT_EQ(tooMuch->abortCode(), 413);
}

namespace {

// Holds a response together with the buffer it writes to. The buffer is declared first, so it
// exists before the response takes its address and outlives it. It is opened in the constructor
// body, before a test can write.
struct Written
{
    QBuffer buffer;
    HttpResponse response {1, nullptr, &buffer};
    Written() { buffer.open(QIODevice::ReadWrite); }
    QByteArray data() const { return buffer.data(); }
};

} // namespace

TEST(HttpResponse, OneLastPartHasALengthAndSortedHeaders)
{
    Written w;
    w.response.setHeader("Pragma", "no-cache");
    w.response.setHeader("Content-Type", "text/plain");
    w.response.setHeader("Expires", "0");
    w.response.setHeader("Cache-Control", "no-cache");
    w.response.setStatus(404, "Not found");
    // The first write is also the last, so the full size is known and a Content-Length is sent.
    // That header is sorted in among the others, which were set out of order on purpose.
    w.response.write("hello", true);
    EXPECT_EQ(w.data(),
        "HTTP/1.1 404 Not found\r\nCache-Control: no-cache\r\nContent-Length: 5\r\n"
        "Content-Type: text/plain\r\nExpires: 0\r\nPragma: no-cache\r\n\r\nhello");
    EXPECT_TRUE(w.response.hasSentLastPart());
    // Once the last part is out, further writes are dropped; otherwise they would run into the
    // next answer on the connection.
    w.response.write("more", true);
    EXPECT_TRUE(w.data().endsWith("hello"));
}

TEST(HttpResponse, PartsAreChunkedAndStreamsAreNot)
{
    Written chunked;
    // A first write that is not the last leaves the total unknown, so the answer is chunked. Chunk
    // sizes are hexadecimal: 26 bytes are announced as 1a. The empty last part becomes the closing
    // chunk of size 0.
    chunked.response.write("abc");
    chunked.response.write(QByteArray(26, 'x'));
    chunked.response.write(QByteArray(), true);
    EXPECT_EQ(chunked.data(),
        "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n1a\r\n"
            + QByteArray(26, 'x') + "\r\n0\r\n\r\n");

    Written stream;
    // Stream mode sends the bytes as they are, with neither length nor chunk sizes. The first
    // "\r\n" written is therefore content and follows the blank line that ends the headers.
    stream.response.setStreamMode();
    stream.response.write("\r\n");
    stream.response.write("--part\r\n");
    EXPECT_EQ(stream.data(), "HTTP/1.1 200 OK\r\n\r\n\r\n--part\r\n");
    EXPECT_FALSE(stream.response.hasSentLastPart());

    Written empty;
    empty.response.write(QByteArray(), true);
    EXPECT_EQ(empty.data(), "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
}

// On a plain TCP socket a whole answer goes to the kernel in one send; what a
// small kernel buffer does not take is queued behind it, and an answer
// written meanwhile comes after it, whole.
TEST(HttpResponse, AnswersLargerThanTheKernelTakesArriveWholeAndInOrder)
{
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    QTcpSocket client;
    client.setReadBufferSize(0);
    client.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 8192);
    client.connectToHost(QHostAddress::LocalHost, server.serverPort());
    ASSERT_TRUE(server.waitForNewConnection(5000));
    QTcpSocket *accepted = server.nextPendingConnection();
    ASSERT_NE(accepted, nullptr);
    accepted->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, 8192);
    ASSERT_TRUE(client.waitForConnected(5000));

    // One MiB is far more than the 8192-byte send buffer asked for, so part of the answer has to
    // queue in the socket. The rest of the test depends on that.
    const QByteArray first(1 << 20, 'a');
    const QByteArray second(1000, 'b');
    HttpResponse one(1, nullptr, accepted);
    one.write(first, true);
    EXPECT_GT(accepted->bytesToWrite(), 0); // the kernel took only part of it
    // The client reads a little, which makes room in the kernel while the
    // rest still waits in the socket: the next answer must wait behind it.
    QByteArray received;
    QElapsedTimer timer;
    timer.start();
    // No events are processed here, so the server's socket does not get to send its queue, and the
    // client drains only what the kernel already holds. The time limit lets the test go on if less
    // than 32768 bytes come.
    while (received.size() < 32768 && timer.elapsed() < 20000) {
        client.waitForReadyRead(10);
        received += client.readAll();
    }
    HttpResponse two(2, nullptr, accepted);
    two.write(second, true);

    const QByteArray head1 = "HTTP/1.1 200 OK\r\nContent-Length: 1048576\r\n\r\n";
    const QByteArray head2 = "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n";
    // The heads are 44 and 41 bytes long, so 44 + 1048576 + 41 + 1000 = 1049661 bytes are due.
    const int expected = head1.size() + first.size() + head2.size() + second.size();
    timer.start();
    while (received.size() < expected && timer.elapsed() < 20000) {
        // Both sockets live in this thread. Processing events lets the accepted socket send its
        // queue, while waitForReadyRead() serves the client alone. Without this line the rest
        // would never leave.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        client.waitForReadyRead(10);
        received += client.readAll();
    }
    ASSERT_EQ(received.size(), expected);
    EXPECT_TRUE(received == head1 + first + head2 + second);
}

// The numbers of log sources and status lines, as QByteArray::number writes
// them.
TEST(HttpRequest, DecimalsAndLogSources)
{
    for (int value : {0, 7, -1, 200, 65535, -65536, std::numeric_limits<int>::max(),
             std::numeric_limits<int>::min()}) {
        // The longest int, -2147483648, takes 11 characters. The returned size marks the end of
        // the text, so no terminator is needed. The smallest int is in the list because its
        // positive counterpart does not fit in an int.
        char out[12];
        const int size = HttpRequest::writeDecimal(value, out);
        EXPECT_EQ(QByteArray(out, size), QByteArray::number(value));
    }
    EXPECT_EQ(HttpRequest::logSource(0), QStringLiteral("Http0"));
    EXPECT_EQ(
        HttpRequest::logSource(1234567, QLatin1String(" req")), QStringLiteral("Http1234567 req"));
}
