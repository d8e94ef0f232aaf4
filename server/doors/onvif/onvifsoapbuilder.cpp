/*
 * Turns door controller operations into SOAP request bytes and picks values out of the XML
 * replies. A request method writes its body as an XML fragment, then wraps it in a plain envelope
 * or, for calls on an existing subscription, in one addressed to that subscription; the security
 * header is made afresh during the wrapping. The requests share the namespace text, built once,
 * and the credentials, which have to be set before the first secured request. On the reading side,
 * the element found below the reply's body is the starting point for the path, text and item
 * lookups. A missing element travels through them as a null element and ends as an empty string,
 * so callers need no check at each level.
 */
#include "server/doors/onvif/onvifsoapbuilder.h"

#include <QCryptographicHash>
#include <QDomDocument>
#include <QStringList>
#include <QTextStream>
#include <QUuid>
#include <QXmlStreamWriter>

namespace {

// The trailing slash matters: the table below appends paths such as "ver10/schema" directly.
const QString kOnvif = QStringLiteral("http://www.onvif.org/");
const char kDigestType[] = "http://docs.oasis-open.org/wss/2004/01/"
                           "oasis-200401-wss-username-token-profile-1.0#PasswordDigest";
const char kTopicDialect[] = "http://www.onvif.org/ver10/tev/topicExpression/ConcreteSet";

// Gives one run of declarations, each followed by a space. The request bodies use these prefixes
// as literal text, so a prefix used in a body, or in a topic filter, has to have its entry here.
QString buildNamespaces()
{
    const QString onvif = kOnvif;
    const QList<QPair<QString, QString>> table = {
        {"SOAP-ENV", "http://www.w3.org/2003/05/soap-envelope"},
        {"SOAP-ENC", "http://www.w3.org/2003/05/soap-encoding"},
        {"c14n", "http://www.w3.org/2001/10/xml-exc-c14n#"},
        {"ds", "http://www.w3.org/2000/09/xmldsig#"},
        {"xsi", "http://www.w3.org/2001/XMLSchema-instance"},
        {"xsd", "http://www.w3.org/2001/XMLSchema"},
        {"xop", "http://www.w3.org/2004/08/xop/include"},
        {"xmime", "http://tempuri.org/xmime.xsd"},
        {"wsa5", "http://www.w3.org/2005/08/addressing"},
        {"wsnt", "http://docs.oasis-open.org/wsn/b-2"},
        {"wsrfbf", "http://docs.oasis-open.org/wsrf/bf-2"},
        {"wsrfr", "http://docs.oasis-open.org/wsrf/r-2"},
        {"wstop", "http://docs.oasis-open.org/wsn/t-1"},
        {"wsse",
            "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd"},
        {"wsu",
            "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd"},
        {"pt", onvif + "ver10/pacs"},
        {"sch", onvif + "ver10/schedule/wsdl"},
        {"tac", onvif + "ver10/accesscontrol/wsdl"},
        {"tan", onvif + "ver20/analytics/wsdl"},
        {"tan1", onvif + "ver20/analytics/wsdl/RuleEngineBinding"},
        {"tan2", onvif + "ver20/analytics/wsdl/AnalyticsEngineBinding"},
        {"tdc", onvif + "ver10/doorcontrol/wsdl"},
        {"tds", onvif + "ver10/device/wsdl"},
        {"ter", onvif + "ver10/error"},
        {"tev", onvif + "ver10/events/wsdl"},
        {"tev1", onvif + "ver10/events/wsdl/NotificationProducerBinding"},
        {"tev2", onvif + "ver10/events/wsdl/EventBinding"},
        {"tev3", onvif + "ver10/events/wsdl/SubscriptionManagerBinding"},
        {"tev4", onvif + "ver10/events/wsdl/PullPointSubscriptionBinding"},
        {"tid", onvif + "ver10/idpoint/wsdl"},
        {"timg", onvif + "ver20/imaging/wsdl"},
        {"tns1", onvif + "ver10/topics"},
        {"tptz", onvif + "ver20/ptz/wsdl"},
        {"trt", onvif + "ver10/media/wsdl"},
        {"tt", onvif + "ver10/schema"},
        {"udb", onvif + "ver10/user/wsdl"},
    };
    QString text;
    // Both values go in with one arg call, so a percent sign in the first could not be taken for a
    // place marker of the second.
    for (const auto &entry : table)
        text += QStringLiteral("xmlns:%1=\"%2\" ").arg(entry.first, entry.second);
    return text;
}

QString isoUtc(const QDateTime &time)
{
    // The conversion comes first because the Z in the format is plain text and converts nothing.
    // 14:30:05.250 at +02:00 becomes 12:30:05Z; the milliseconds are dropped.
    return time.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ"));
}

// A body written with a stream writer (escaped text, no line breaks).
template <class F> QString writeBody(F &&write)
{
    QString body;
    QXmlStreamWriter writer(&body);
    // Without formatting, no white space gets in between the elements. No document start is
    // written either, so the result is a fragment that can be placed inside an envelope.
    writer.setAutoFormatting(false);
    write(writer);
    return body;
}

} // namespace

QOnvifSoapBuilder::QOnvifSoapBuilder()
    : m_namespaces(buildNamespaces())
{ }

// The credentials are read each time a security header is built: a change applies from the next
// request on, while bytes already built keep the old ones. Before the first call, the header
// carries an empty user name and the digest of an empty password.
void QOnvifSoapBuilder::setCredentials(const QString &username, const QString &password)
{
    m_username = username;
    m_password = password;
}

// The nonce goes in as raw bytes, not as the Base64 text sent in the header, and created has to be
// exactly the text sent as wsu:Created. The peer repeats the calculation from those two values, so
// any difference in them or in the order of the three parts makes the digests disagree. The 20
// bytes of SHA-1 become 28 characters of Base64.
QByteArray QOnvifSoapBuilder::passwordDigest(
    const QByteArray &nonce, const QString &created, const QString &password)
{
    QCryptographicHash hash(QCryptographicHash::Sha1);
    hash.addData(nonce);
    hash.addData(created.toUtf8());
    hash.addData(password.toUtf8());
    return hash.result().toBase64();
}

// Two calls never share a header in practice, as each draws a new nonce; a request to be repeated
// with a new nonce has to be built again.
QString QOnvifSoapBuilder::securityHeader(const QDateTime &created) const
{
    // Formatted once and used twice, for the digest and for wsu:Created. Formatting the current
    // time a second time could cross into the next second and break the match.
    const QString createdText
        = isoUtc(created.isValid() ? created : QDateTime::currentDateTimeUtc());
    // The UUID serves as 16 random-looking bytes; in the header they become 24 characters of
    // Base64.
    const QByteArray nonce = QUuid::createUuid().toRfc4122();
    const QByteArray digest = passwordDigest(nonce, createdText, m_password);
    auto element = [](const QString &name, const QString &text) {
        return writeBody([&](QXmlStreamWriter &w) { w.writeTextElement(name, text); });
    };
    QString header = QStringLiteral("<wsse:Security>\n<wsse:UsernameToken>\n");
    // The user name is free text and goes through the writer, which escapes characters such as &
    // and <. The digest, the nonce and the time consist of characters that need no escaping, so
    // they are inserted directly.
    header += element(QStringLiteral("wsse:Username"), m_username) + QLatin1Char('\n');
    header += QStringLiteral("<wsse:Password Type=\"%1\">%2</wsse:Password>\n")
                  .arg(QLatin1String(kDigestType), QString::fromLatin1(digest));
    header += QStringLiteral("<wsse:Nonce>%1</wsse:Nonce>\n")
                  .arg(QString::fromLatin1(nonce.toBase64()));
    header += QStringLiteral("<wsu:Created>%1</wsu:Created>\n").arg(createdText);
    header += QStringLiteral("</wsse:UsernameToken>\n</wsse:Security>\n");
    return header;
}

// The body is inserted as it stands and has to be well-formed XML already. The creation time
// matters only together with the security header; without it, created is ignored.
QByteArray QOnvifSoapBuilder::envelope(
    const QString &body, bool withSecurity, const QDateTime &created) const
{
    QString text = QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n");
    text += QStringLiteral("<SOAP-ENV:Envelope %1>\n").arg(m_namespaces);
    text += QStringLiteral("<SOAP-ENV:Header>\n");
    if (withSecurity)
        text += securityHeader(created);
    text += QStringLiteral("</SOAP-ENV:Header>\n<SOAP-ENV:Body>\n");
    text += body;
    text += QStringLiteral("</SOAP-ENV:Body>\n</SOAP-ENV:Envelope>");
    return text.toUtf8();
}

// Always secured, with the current time as creation time. The address is plain text and is escaped
// here, whereas the reference parameters are inserted as XML: they have to be complete elements
// whose prefixes are declared in themselves or in the envelope's start tag.
QByteArray QOnvifSoapBuilder::addressedEnvelope(
    const QString &body, const QString &address, const QString &referenceParameters) const
{
    QString text = QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n");
    text += QStringLiteral("<SOAP-ENV:Envelope %1>\n").arg(m_namespaces);
    text += QStringLiteral("<SOAP-ENV:Header>\n");
    text += securityHeader();
    text += writeBody([&](QXmlStreamWriter &w) { w.writeTextElement("wsa5:To", address); });
    text += QLatin1Char('\n');
    text += referenceParameters;
    text += QStringLiteral("</SOAP-ENV:Header>\n<SOAP-ENV:Body>\n");
    text += body;
    text += QStringLiteral("\n</SOAP-ENV:Body>\n</SOAP-ENV:Envelope>");
    return text.toUtf8();
}

QByteArray QOnvifSoapBuilder::tokenRequest(
    const QString &prefix, const QString &operation, const QString &token) const
{
    // Prefix and operation become element names unchanged, so they have to be valid names; only
    // the token is escaped, "A&B" going out as "A&amp;B".
    const QString body = writeBody([&](QXmlStreamWriter &w) {
        w.writeStartElement(prefix + QLatin1Char(':') + operation);
        w.writeTextElement(prefix + QStringLiteral(":Token"), token);
        w.writeEndElement();
    });
    return envelope(body, true);
}

// Used for reading a list page by page: the first request has an empty start reference, a later
// one passes the reference that came with the page before. With no limit and no reference the
// operation is a single empty element.
QByteArray QOnvifSoapBuilder::listRequest(
    const QString &prefix, const QString &operation, const QString &startReference, int limit) const
{
    const QString body = writeBody([&](QXmlStreamWriter &w) {
        w.writeStartElement(prefix + QLatin1Char(':') + operation);
        if (limit > 0)
            w.writeTextElement(prefix + QStringLiteral(":Limit"), QString::number(limit));
        if (!startReference.isEmpty())
            w.writeTextElement(prefix + QStringLiteral(":StartReference"), startReference);
        w.writeEndElement();
    });
    return envelope(body, true);
}

// Sent without a security header, so it works before credentials are set and while the two clocks
// disagree, when a time-stamped digest might be refused.
QByteArray QOnvifSoapBuilder::getSystemDateAndTimeRequest() const
{
    return envelope(QStringLiteral("<tds:GetSystemDateAndTime/>"), false);
}

// The two times are independent: time is the value to set, created only stamps the security
// header, so the header can follow the controller's present clock while the body carries the new
// one. The time has to be valid; an invalid one would be written as -1 for the hour, minute and
// second.
QByteArray QOnvifSoapBuilder::setSystemDateAndTimeRequest(
    const QDateTime &time, const QDateTime &created) const
{
    // Time and date are both taken from the converted value, since the conversion can change the
    // day: 00:30 on the 2nd at +02:00 is sent as 22:30 on the 1st.
    const QDateTime utc = time.toUTC();
    const QString body = writeBody([&](QXmlStreamWriter &w) {
        auto number = [&](const char *name, int value) {
            w.writeTextElement(QLatin1String(name), QString::number(value));
        };
        w.writeStartElement("tds:SetSystemDateAndTime");
        w.writeTextElement("tds:DateTimeType", "Manual");
        w.writeTextElement("tds:DaylightSavings", "true");
        w.writeStartElement("tds:UTCDateTime");
        w.writeStartElement("tt:Time");
        number("tt:Hour", utc.time().hour());
        number("tt:Minute", utc.time().minute());
        number("tt:Second", utc.time().second());
        w.writeEndElement();
        w.writeStartElement("tt:Date");
        number("tt:Year", utc.date().year());
        number("tt:Month", utc.date().month());
        number("tt:Day", utc.date().day());
        w.writeEndElement();
        w.writeEndElement();
        w.writeEndElement();
    });
    return envelope(body, true, created);
}

QByteArray QOnvifSoapBuilder::createPullPointSubscriptionRequest(
    const QString &filter, const QDateTime &termination) const
{
    const QString body = writeBody([&](QXmlStreamWriter &w) {
        w.writeStartElement("tev:CreatePullPointSubscription");
        // An empty filter leaves the element out altogether, so the subscription is not narrowed
        // to particular topics.
        if (!filter.isEmpty()) {
            w.writeStartElement("tev:Filter");
            w.writeStartElement("wsnt:TopicExpression");
            // The attribute has to be written before the characters, as the writer closes the
            // start tag with the first content.
            w.writeAttribute("Dialect", QLatin1String(kTopicDialect));
            w.writeCharacters(filter);
            w.writeEndElement();
            w.writeEndElement();
        }
        // An absolute time in UTC, not a duration. Without a valid one the element is left out and
        // the controller chooses the lifetime.
        if (termination.isValid())
            w.writeTextElement("tev:InitialTerminationTime", isoUtc(termination));
        w.writeEndElement();
    });
    return envelope(body, true);
}

// The address and reference parameters have to be those of the subscription to pull from; the body
// itself does not name it. The wait is written as an XML duration, 20 seconds as "PT20S". Unlike
// the limit of a list request, this limit is sent whatever its value.
QByteArray QOnvifSoapBuilder::pullMessagesRequest(
    const QString &address, const QString &referenceParameters, int seconds, int limit) const
{
    const QString body = writeBody([&](QXmlStreamWriter &w) {
        w.writeStartElement("tev:PullMessages");
        w.writeTextElement("tev:Timeout", QStringLiteral("PT%1S").arg(seconds));
        w.writeTextElement("tev:MessageLimit", QString::number(limit));
        w.writeEndElement();
    });
    return addressedEnvelope(body, address, referenceParameters);
}

QByteArray QOnvifSoapBuilder::unsubscribeRequest(
    const QString &address, const QString &referenceParameters) const
{
    // The body is the same for all subscriptions; which one ends is decided by the addressing
    // headers alone.
    return addressedEnvelope(QStringLiteral("<wsnt:Unsubscribe/>"), address, referenceParameters);
}

// Reply reading.

QDomElement QOnvifXml::responseElement(const QByteArray &reply)
{
    QDomDocument document;
    // With namespace processing off, names keep their prefix as written. A reply that uses another
    // prefix for the envelope namespace is valid XML but finds no body below, and gives a null
    // element too.
    if (!document.setContent(QString::fromUtf8(reply), false))
        return QDomElement();
    // For a SOAP fault this is the fault element itself, which is what faultText expects.
    return document.documentElement()
        .firstChildElement(QStringLiteral("SOAP-ENV:Body"))
        .firstChildElement();
}

// Takes the first match at each level and does not go back: for "a/b", a second a is not tried
// when the first has no b. Empty parts are skipped, so "/a//b" equals "a/b", and an empty path
// returns the parent itself.
QDomElement QOnvifXml::child(const QDomElement &parent, const QString &path)
{
    QDomElement element = parent;
    for (const QString &name : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (element.isNull())
            break;
        element = element.firstChildElement(name);
    }
    return element;
}

QString QOnvifXml::text(const QDomElement &parent, const QString &path)
{
    // The text of nested elements is included, joined together. An empty result does not tell a
    // missing element from an empty one.
    return child(parent, path).text();
}

QString QOnvifXml::faultText(const QDomElement &response)
{
    return text(response, QStringLiteral("SOAP-ENV:Reason/SOAP-ENV:Text"));
}

// Looks at direct children only. With the items State=Locked and State=Unlocked, the default gives
// "Locked" and last gives "Unlocked". An item without a value and no item at all both give an
// empty string.
QString QOnvifXml::simpleItem(const QDomElement &parent, const QString &name, bool last)
{
    QString value;
    for (QDomElement item = parent.firstChildElement(QStringLiteral("tt:SimpleItem"));
         !item.isNull(); item = item.nextSiblingElement(QStringLiteral("tt:SimpleItem"))) {
        if (item.attribute(QStringLiteral("Name")) != name)
            continue;
        value = item.attribute(QStringLiteral("Value"));
        // When the last one is wanted the loop runs on, and each later match replaces the value.
        if (!last)
            break;
    }
    return value;
}

QDateTime QOnvifXml::parseTime(const QString &text)
{
    QDateTime time = QDateTime::fromString(text.trimmed(), Qt::ISODateWithMs);
    if (!time.isValid())
        return QDateTime();
    // Local time here means that the text named no zone. Changing the spec keeps the clock
    // reading, so 12:00:00 stays 12:00:00 in UTC whatever the server's zone; a conversion would
    // shift it. A text with an offset skips this and is converted below: 12:00:00+02:00 gives
    // 10:00:00.
    if (time.timeSpec() == Qt::LocalTime)
        time.setTimeSpec(Qt::UTC); // a time without a zone is taken as UTC
    return time.toUTC();
}
