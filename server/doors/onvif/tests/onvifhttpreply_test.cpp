// The reader of the controllers' HTTP replies: each case read at once and
// byte by byte, as the bytes may arrive.

#include "server/doors/onvif/onvifhttpreply.h"

#include <gtest/gtest.h>

namespace {

using State = QOnvifHttpReplyReader::State;

// One row of the table. The fields status, body and keepAlive are compared only for rows that end
// in State::Done; in rows that end in Reading or Failed they are fillers.
struct Case
{
    const char *name;
    QByteArray bytes;
    bool closed; // the peer closes the connection after the bytes
    State state;
    int status;
    QByteArray body;
    bool keepAlive;
};

} // namespace

TEST(OnvifHttpReply, ReadsEveryFramingAndRefusesWhatItCannotRead)
{
    // Chunk sizes are hexadecimal: in the chunked row 3 takes "abc", A takes the ten digits and 0
    // ends the body, so 13 bytes are expected and the X-T trailer is not among them. A reply
    // without a length, such as the HTTP/1.0 row, is complete only when the connection closes, and
    // so cannot keep it alive.
    const Case cases[] = {
        {"length", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", false, State::Done, 200,
            "hello", true},
        {"bare line feeds, close",
            "HTTP/1.1 400 Bad Request\nconnection: Close\nContent-Length: 2\n\nno", false,
            State::Done, 400, "no", false},
        {"chunked with extension and trailer",
            "HTTP/1.1 200 OK\r\nTransfer-Encoding: "
            "chunked\r\n\r\n3;x=1\r\nabc\r\nA\r\n0123456789\r\n"
            "0\r\nX-T: 1\r\n\r\n",
            false, State::Done, 200, "abc0123456789", true},
        {"interim reply first",
            "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nx", false,
            State::Done, 200, "x", true},
        {"no content", "HTTP/1.1 204 No Content\r\n\r\n", false, State::Done, 204, "", true},
        {"to the end of the connection", "HTTP/1.0 200 OK\r\n\r\nall of it", true, State::Done, 200,
            "all of it", false},
        {"waits for the rest", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nhalf", false,
            State::Reading, 0, "", false},
        {"closed inside the body", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nhalf", true,
            State::Failed, 0, "", false},
        {"closed without a byte", "", true, State::Failed, 0, "", false},
        {"status out of range", "HTTP/1.0 002 OK\r\n\r\nbody", true, State::Failed, 0, "", false},
        {"not HTTP", "SSH-2.0-OpenSSH\r\n\r\n", false, State::Failed, 0, "", false},
        {"two lengths", "HTTP/1.1 200 OK\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab",
            false, State::Failed, 0, "", false},
        {"negative length", "HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n", false, State::Failed,
            0, "", false},
        {"length beyond the limit", "HTTP/1.1 200 OK\r\nContent-Length: 99999999999\r\n\r\n", false,
            State::Failed, 0, "", false},
        {"chunk beyond the limit",
            "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nFFFFFFFF\r\n", false,
            State::Failed, 0, "", false},
        {"chunk without its line end",
            "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1\r\nab\r\n0\r\n\r\n", false,
            State::Failed, 0, "", false},
        {"unknown coding", "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\n\r\n", false,
            State::Failed, 0, "", false},
        {"endless headers", "HTTP/1.1 200 OK\r\nX: " + QByteArray(70000, 'a'), false, State::Failed,
            0, "", false},
    };
    for (const Case &c : cases) {
        // A step of size + 1 hands over all the bytes in one call and is still above zero for the
        // row without bytes, where a step of 0 would be no step at all.
        for (const int step : {c.bytes.size() + 1, 1}) {
            SCOPED_TRACE(std::string(c.name) + (step == 1 ? " byte by byte" : " at once"));
            QOnvifHttpReplyReader reader;
            // Feeding stops as soon as the reader has left Reading, so in the byte by byte pass it
            // gets nothing after the byte that decided the outcome. The qMin keeps the last piece
            // inside the array.
            for (int at = 0; at < c.bytes.size() && reader.state() == State::Reading; at += step)
                reader.feed(c.bytes.constData() + at, qMin(step, c.bytes.size() - at));
            // Also called when the reader has already failed on the bytes; the state must then
            // stay Failed.
            if (c.closed)
                reader.finish();
            // The reader's own error text is printed on a mismatch, which tells why a row expected
            // to be Done was refused.
            ASSERT_EQ(reader.state(), c.state) << reader.error().toStdString();
            if (c.state == State::Failed) {
                EXPECT_FALSE(reader.error().isEmpty());
                continue;
            }
            if (c.state != State::Done)
                continue;
            EXPECT_EQ(reader.status(), c.status);
            EXPECT_EQ(reader.body(), c.body);
            EXPECT_EQ(reader.keepAlive(), c.keepAlive);
        }
    }
}
