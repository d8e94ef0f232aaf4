// Arbitrary bytes as what the alarm system sends on one connection of the
// alarm-panel XML-RPC server: fed to the request reader in reads of varying
// size, as the socket delivers them, and every complete body read as a call
// the way the server does (the call parser, the member search of a
// notification, the fault it would answer). Nothing may crash or hang; every
// step of the reader consumes bytes or waits for more; a header and a body
// stay within their limits; a refusal and a drop name their reason; a call is
// a method or one of the two faults of a body.
#include "server/alarmpanel/bolidrequestreader.h"
#include "server/alarmpanel/bolidxmlrpc.h"

#include <QBuffer>
#include <QByteArray>
#include <QDomDocument>
#include <QStringList>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

void check(bool condition, const char *what)
{
    if (!condition) {
        std::fprintf(stderr, "bolid_request_fuzzer: %s\n", what);
        std::abort();
    }
}

void readCall(const QByteArray &body)
{
    check(body.size() <= QBolidRequestReader::kMaxBodyBytes, "a body beyond the limit");
    const QBolidCall call = QBolidObject::parseCall(QString::fromUtf8(body));
    if (call.faultCode != 0) {
        check(call.faultCode == -32700 || call.faultCode == -32600, "an unknown fault");
        check(!call.faultText.isEmpty(), "a fault without its text");
        check(!QBolidFault(call.faultCode, call.faultText).faultText().isEmpty(),
            "a fault without its document");
        return;
    }
    if (!call.hasParameter)
        return;
    for (const char *name : {"EVENT", "ADDRELEMENT", "ADDRDEVICE", "ADDRPULT", "ADDRPORT",
             "NAMESTATE", "NAMEDEVICE", "RESULT"})
        QBolidObject::findMember(call.parameter, QString::fromLatin1(name));
    // What was read can be written again.
    QDomDocument document = QBolidObject::newDocument();
    const QDomElement value = QBolidObject::encodeValue(document, call.parameter);
    if (!value.isNull())
        document.appendChild(value);
    QBolidObject::render(document);
}

void feed(const QByteArray &bytes, int step)
{
    QBuffer buffer;
    buffer.open(QIODevice::ReadWrite);
    int fed = 0;
    const auto more = [&] {
        if (fed >= bytes.size())
            return false;
        const qint64 pos = buffer.pos();
        buffer.seek(buffer.size());
        buffer.write(bytes.mid(fed, step));
        buffer.seek(pos);
        fed += step;
        return true;
    };
    const QStringList refusals {QStringLiteral("Invalid Header"), QStringLiteral("No Post!"),
        QStringLiteral("No Content Length")};
    const QStringList drops {
        QStringLiteral("Header too long"), QStringLiteral("Request body too long")};
    QBolidRequestReader reader;
    int idle = 0;
    for (int requests = 0; requests < 64;) {
        const qint64 before = buffer.pos();
        const QBolidRequestReader::Result result = reader.next(&buffer);
        switch (result.step) {
        case QBolidRequestReader::Step::NeedMore:
            idle = 0;
            if (!more())
                return;
            continue;
        case QBolidRequestReader::Step::Refused:
            check(refusals.contains(result.text), "a refusal without its reason");
            // The connection waits for the next data, which is the body.
            idle = 0;
            if (!more() && buffer.bytesAvailable() == 0)
                return;
            continue;
        case QBolidRequestReader::Step::Header:
            check(buffer.pos() > before, "a header that consumed nothing");
            break;
        case QBolidRequestReader::Step::Drop:
            check(drops.contains(result.text), "a drop without its reason");
            check(reader.isIdle(), "a dropped connection still holds a request");
            return; // the connection ends
        case QBolidRequestReader::Step::Request:
            ++requests;
            check(reader.isIdle(), "a request still held after its body");
            readCall(result.body);
            break;
        }
        idle = buffer.pos() == before ? idle + 1 : 0;
        check(idle < 3, "a reading step made no progress");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 2 * 1024 * 1024)
        return 0;
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    feed(bytes, int(size) + 1);
    feed(bytes, 1 + int(size % 13));
    return 0;
}
