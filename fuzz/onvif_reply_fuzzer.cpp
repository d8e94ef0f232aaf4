// Arbitrary bytes as what a door controller answers to a SOAP request. The
// first byte chooses the layer: even, the bytes after it are the whole HTTP
// reply, fed to the reply reader at once and in reads of varying size (both
// must read the same reply), and a complete reply's body goes on to the XML
// reading; odd, they are the SOAP document itself. The XML reading walks the
// reply as the plug-in does: the response element, its fault text, the
// controller clock, list items with their attributes, notification messages
// with their topics, times and simple items. Nothing may crash or hang, and
// a complete reply stays within the reader's limits.
#include "server/doors/onvif/onvifdoormanagerplugin.h"
#include "server/doors/onvif/onvifhttpreply.h"
#include "server/doors/onvif/onvifsoapbuilder.h"

#include <QByteArray>
#include <QDomElement>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

void check(bool condition, const char *what)
{
    if (!condition) {
        std::fprintf(stderr, "onvif_reply_fuzzer: %s\n", what);
        std::abort();
    }
}

struct Read
{
    QOnvifHttpReplyReader::State state;
    int status;
    QByteArray body;
    bool keepAlive;
};

Read readReply(const QByteArray &bytes, int step, bool closeAtEnd)
{
    QOnvifHttpReplyReader reader;
    for (int at = 0; at < bytes.size() && reader.state() == QOnvifHttpReplyReader::State::Reading;
         at += step)
        reader.feed(bytes.constData() + at, qMin(step, bytes.size() - at));
    if (closeAtEnd)
        reader.finish();
    const bool done = reader.state() == QOnvifHttpReplyReader::State::Done;
    if (done) {
        check(reader.status() >= 200 && reader.status() <= 599, "a complete reply's status");
        check(reader.body().size() <= QOnvifHttpReplyReader::kMaxBodyBytes,
            "a body beyond the limit");
    }
    if (reader.state() == QOnvifHttpReplyReader::State::Failed)
        check(!reader.error().isEmpty() && reader.body().isEmpty(), "a failure without its reason");
    return {reader.state(), done ? reader.status() : 0, done ? reader.body() : QByteArray(),
        done && reader.keepAlive()};
}

void walk(const QByteArray &document)
{
    const QDomElement response = QOnvifXml::responseElement(document);
    (void)QOnvifXml::faultText(response);
    (void)QOnvifDoorManagerPlugin::controllerClock(response);
    (void)QOnvifXml::text(response, QStringLiteral("tac:NextStartReference"));
    for (QDomElement item = response.firstChildElement(); !item.isNull();
         item = item.nextSiblingElement()) {
        (void)item.attribute(QStringLiteral("token"));
        (void)QOnvifXml::text(item, QStringLiteral("tdc:Name"));
        const QDomNamedNodeMap attributes
            = item.firstChildElement(QStringLiteral("tdc:Capabilities")).attributes();
        for (int i = 0; i < attributes.count() && i < 64; ++i)
            (void)attributes.item(i).toAttr().value();
    }
    const QString subscription
        = QOnvifXml::text(response, QStringLiteral("tev:SubscriptionReference/wsa5:Address"));
    (void)QOnvifXml::parseTime(QOnvifXml::text(response, QStringLiteral("wsnt:CurrentTime")));
    const QString name = QStringLiteral("wsnt:NotificationMessage");
    for (QDomElement message = response.firstChildElement(name); !message.isNull();
         message = message.nextSiblingElement(name)) {
        (void)QOnvifXml::text(message, QStringLiteral("wsnt:Topic")).trimmed();
        const QDomElement body
            = QOnvifXml::child(message, QStringLiteral("wsnt:Message/tt:Message"));
        (void)QOnvifXml::parseTime(body.attribute(QStringLiteral("UtcTime")));
        const QDomElement source = body.firstChildElement(QStringLiteral("tt:Source"));
        const QDomElement data = body.firstChildElement(QStringLiteral("tt:Data"));
        (void)QOnvifXml::simpleItem(source, QStringLiteral("DoorToken"));
        (void)QOnvifXml::simpleItem(data, QStringLiteral("State"));
        (void)QOnvifXml::simpleItem(data, QStringLiteral("Card"), true);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || size > 300000)
        return 0;
    const QByteArray bytes(reinterpret_cast<const char *>(data) + 1, int(size) - 1);
    if (data[0] & 1) {
        walk(bytes);
        return 0;
    }
    const bool close = data[0] & 2;
    const Read whole = readReply(bytes, bytes.size() + 1, close);
    const Read pieces = readReply(bytes, 1 + int(size % 13), close);
    check(whole.state == pieces.state && whole.status == pieces.status && whole.body == pieces.body
            && whole.keepAlive == pieces.keepAlive,
        "read sizes changed the reply");
    if (whole.state == QOnvifHttpReplyReader::State::Done)
        walk(whole.body);
    return 0;
}
