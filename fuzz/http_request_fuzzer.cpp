// Arbitrary bytes as what a client sends on one HTTP connection: fed to the
// request parser in reads of varying size, one request after the other as
// the connection does, each new request starting where the last one ended.
// Nothing may crash or hang; a refused request names 400 or 413; what a
// complete request holds stays within the parser's limits; and the same
// bytes cut into other read sizes give the same requests.
#include "server/http/httprequest.h"

#include <QBuffer>
#include <QByteArray>
#include <QList>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

struct Seen
{
    int status;
    int abortCode;
    QByteArray method;
    QByteArray path;
    QByteArray body;
    bool operator==(const Seen &o) const
    {
        return status == o.status && abortCode == o.abortCode && method == o.method
            && path == o.path && body == o.body;
    }
};

void check(bool condition, const char *what)
{
    if (!condition) {
        std::fprintf(stderr, "http_request_fuzzer: %s\n", what);
        std::abort();
    }
}

QList<Seen> feed(const QByteArray &bytes, int step)
{
    QList<Seen> seen;
    QBuffer buffer;
    buffer.open(QIODevice::ReadWrite);
    int fed = 0;
    int number = 0;
    while (seen.size() < 64) {
        HttpRequest request(number++, nullptr);
        int idle = 0;
        while (request.status() < HttpRequest::Complete) {
            if (buffer.bytesAvailable() == 0) {
                if (fed >= bytes.size())
                    break;
                const qint64 pos = buffer.pos();
                buffer.seek(buffer.size());
                buffer.write(bytes.mid(fed, step));
                buffer.seek(pos);
                fed += step;
            }
            const qint64 before = buffer.pos();
            const int statusBefore = request.status();
            request.readFromSocket(&buffer);
            // Every step consumes bytes or moves the request on.
            idle = buffer.pos() == before && request.status() == statusBefore ? idle + 1 : 0;
            check(idle < 3, "a reading step made no progress");
        }
        if (request.status() < HttpRequest::Complete)
            break;
        Seen s {request.status(), request.abortCode(), request.method(), request.path(),
            request.body()};
        if (s.status == HttpRequest::Abort) {
            check(s.abortCode == 400 || s.abortCode == 413, "a refusal without its status");
        } else {
            check(s.abortCode == 0, "a complete request with a refusal status");
            check(!s.method.isEmpty(), "a complete request without a method");
            check(s.body.size() <= HttpRequest::kMaxSize, "a body beyond the limit");
            check(request.version().contains("HTTP"), "a request line without HTTP");
        }
        seen.append(s);
        if (s.status == HttpRequest::Abort)
            break; // the connection closes
    }
    return seen;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 300000)
        return 0;
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    const QList<Seen> whole = feed(bytes, int(size) + 1);
    const QList<Seen> pieces = feed(bytes, 1 + int(size % 13));
    check(whole == pieces, "read sizes changed the requests");
    return 0;
}
