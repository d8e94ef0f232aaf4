// The envelopes of the door controller client, read back with namespace
// processing as a controller reads them.

#include "server/doors/onvif/onvifdoormanagerplugin.h"
#include "server/doors/onvif/onvifsoapbuilder.h"

#include <QDomDocument>

#include <gtest/gtest.h>

namespace {

// The lookups below match these URIs, not a prefix, so the envelope may bind either namespace to
// whatever prefix it likes.
const QString kWsse = QStringLiteral(
    "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd");
const QString kWsu = QStringLiteral(
    "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd");

// A parse error fails the test without stopping it and returns an empty document, in which later
// lookups find null elements. With namespaces set to false an element keeps its qualified name as
// its tag name, which lookups such as "wsa5:To" need.
QDomDocument parse(const QByteArray &envelope, bool namespaces = true)
{
    QDomDocument document;
    QString error;
    EXPECT_TRUE(document.setContent(envelope, namespaces, &error)) << error.toStdString();
    return document;
}

// With no match, item(0) is a null node and the result a null element, so callers can also use
// this to show that a token is absent.
QDomElement token(QDomDocument document)
{
    return document.elementsByTagNameNS(kWsse, QStringLiteral("UsernameToken")).item(0).toElement();
}

} // namespace

TEST(OnvifSoapTest, SecurityHeaderCarriesAFreshDigestOfNonceCreatedAndPassword)
{
    QOnvifSoapBuilder builder;
    // The password mixes a non-ASCII letter with markup characters. It must enter the digest as
    // plain text, not in an escaped form.
    builder.setCredentials(QStringLiteral("admin"), QStringLiteral("p\u00e4ss<&>"));
    // The same time serves both rounds, so the nonce is the one input that can make the two
    // digests differ.
    const QDateTime created(QDate(2026, 3, 1), QTime(12, 0, 5), Qt::UTC);
    QStringList nonces, digests;
    for (int i = 0; i < 2; ++i) {
        const QDomDocument document
            = parse(builder.envelope(QStringLiteral("<tds:X/>"), true, created));
        const QDomElement user = token(document);
        // Stops the whole test, so the comparisons after the loop can count on two entries in each
        // list.
        ASSERT_FALSE(user.isNull());
        EXPECT_EQ(
            user.firstChildElement(QStringLiteral("Username")).text(), QStringLiteral("admin"));
        // Created belongs to the utility namespace, unlike the token around it.
        const QString createdText
            = user.elementsByTagNameNS(kWsu, QStringLiteral("Created")).item(0).toElement().text();
        EXPECT_EQ(createdText, QStringLiteral("2026-03-01T12:00:05Z"));
        // The digest takes the decoded 16 bytes, not their Base64 text, so the nonce is decoded
        // before it is used.
        const QByteArray nonce = QByteArray::fromBase64(
            user.firstChildElement(QStringLiteral("Nonce")).text().toLatin1());
        EXPECT_EQ(nonce.size(), 16);
        const QDomElement password = user.firstChildElement(QStringLiteral("Password"));
        EXPECT_TRUE(
            password.attribute(QStringLiteral("Type")).endsWith(QStringLiteral("#PasswordDigest")));
        // Recomputed from the values read back, so the digest must rest on the very nonce and time
        // text that the envelope carries.
        EXPECT_EQ(password.text().toLatin1(),
            QOnvifSoapBuilder::passwordDigest(nonce, createdText, QStringLiteral("p\u00e4ss<&>")));
        nonces << QString::fromLatin1(nonce.toHex());
        digests << password.text();
    }
    EXPECT_NE(nonces[0], nonces[1]);
    EXPECT_NE(digests[0], digests[1]);
}

TEST(OnvifSoapTest, RequestBodies)
{
    QOnvifSoapBuilder builder;
    builder.setCredentials(QStringLiteral("u"), QStringLiteral("p"));
    // Cuts out what lies between the Body tags. The opening tag has 15 characters and its line
    // break makes 16; the content must run right up to the closing tag, or the comparisons see the
    // extra text.
    auto body = [](const QByteArray &envelope) {
        const QString text = QString::fromUtf8(envelope);
        const int start = text.indexOf(QStringLiteral("<SOAP-ENV:Body>\n")) + 16;
        return text.mid(start, text.indexOf(QStringLiteral("</SOAP-ENV:Body>")) - start);
    };
    // An empty start reference leaves no StartReference element, just the self-closed operation.
    EXPECT_EQ(body(builder.listRequest("tdc", "GetDoorInfoList", QString())),
        QStringLiteral("<tdc:GetDoorInfoList/>"));
    EXPECT_EQ(body(builder.listRequest("tac", "GetCredentialList", QStringLiteral("a&b"))),
        QStringLiteral("<tac:GetCredentialList><tac:StartReference>a&amp;b</tac:StartReference>"
                       "</tac:GetCredentialList>"));
    EXPECT_EQ(body(builder.tokenRequest("tdc", "LockDoor", QStringLiteral("D<1>"))),
        QStringLiteral("<tdc:LockDoor><tdc:Token>D&lt;1&gt;</tdc:Token></tdc:LockDoor>"));
    // One-digit values must come out without padding: 03:04:05 on 2 January gives 3, 4, 5, month 1
    // and day 2.
    const QDateTime time(QDate(2027, 1, 2), QTime(3, 4, 5), Qt::UTC);
    EXPECT_EQ(body(builder.setSystemDateAndTimeRequest(time, time)),
        QStringLiteral(
            "<tds:SetSystemDateAndTime><tds:DateTimeType>Manual</tds:DateTimeType>"
            "<tds:DaylightSavings>true</tds:DaylightSavings><tds:UTCDateTime><tt:Time>"
            "<tt:Hour>3</tt:Hour><tt:Minute>4</tt:Minute><tt:Second>5</tt:Second>"
            "</tt:Time><tt:Date><tt:Year>2027</tt:Year><tt:Month>1</tt:Month>"
            "<tt:Day>2</tt:Day></tt:Date></tds:UTCDateTime></tds:SetSystemDateAndTime>"));
    // The clock request goes without a security header.
    const QDomDocument clock = parse(builder.getSystemDateAndTimeRequest());
    // The builder does hold credentials here, so the missing token is a property of this request
    // and not the result of an empty login.
    EXPECT_TRUE(token(clock).isNull());
    // The addressed form: To and the reference parameters in the header.
    const QDomDocument pull
        = parse(builder.pullMessagesRequest(QStringLiteral("http://x/s?id=1"),
                    QStringLiteral("<tev:SubscriptionId>7</tev:SubscriptionId>"), 60, 100),
            false);
    // The first child of the envelope is the header. Searching from there keeps a match in the
    // body from passing as an addressing field.
    const QDomElement header = pull.documentElement().firstChildElement();
    EXPECT_EQ(header.elementsByTagName(QStringLiteral("wsa5:To")).item(0).toElement().text(),
        QStringLiteral("http://x/s?id=1"));
    EXPECT_EQ(
        header.elementsByTagName(QStringLiteral("tev:SubscriptionId")).item(0).toElement().text(),
        QStringLiteral("7"));
    // The timeout of 60 is written in seconds, PT60S, and not converted to PT1M.
    EXPECT_EQ(pull.elementsByTagName(QStringLiteral("tev:Timeout")).item(0).toElement().text(),
        QStringLiteral("PT60S"));
}

TEST(OnvifSoapTest, ControllerClockIsTheReplyPlusOneSecond)
{
    // The last second of a year: adding one second has to carry through minute, hour, day, month
    // and year.
    const QByteArray reply
        = "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"e\" xmlns:tds=\"d\" xmlns:tt=\"t\"><SOAP-ENV:Body>"
          "<tds:GetSystemDateAndTimeResponse><tds:SystemDateAndTime><tt:UTCDateTime><tt:Time>"
          "<tt:Hour>23</tt:Hour><tt:Minute>59</tt:Minute><tt:Second>59</tt:Second></tt:Time>"
          "<tt:Date><tt:Year>2026</tt:Year><tt:Month>12</tt:Month><tt:Day>31</tt:Day></tt:Date>"
          "</tt:UTCDateTime></tds:SystemDateAndTime></tds:GetSystemDateAndTimeResponse>"
          "</SOAP-ENV:Body></SOAP-ENV:Envelope>";
    EXPECT_EQ(QOnvifDoorManagerPlugin::controllerClock(QOnvifXml::responseElement(reply)),
        QDateTime(QDate(2027, 1, 1), QTime(0, 0, 0), Qt::UTC));
    // A reply that cannot be parsed must end as an invalid time, not as some default date.
    EXPECT_FALSE(
        QOnvifDoorManagerPlugin::controllerClock(QOnvifXml::responseElement("not xml")).isValid());
}

TEST(OnvifSoapTest, ModeSelection)
{
    // The release operations apply when leaving a matching state: lock from 5, unlock from 6. The
    // crossed pairs, 1 in 6 and 2 in 5, use the plain operation. Requests outside 1 to 7 give an
    // empty name.
    const struct
    {
        int requested;
        int current;
        const char *operation;
    } cases[] = {
        {1, 0, "LockDoor"},
        {1, 5, "LockDownReleaseDoor"},
        {1, 6, "LockDoor"},
        {2, 1, "UnlockDoor"},
        {2, 6, "LockOpenReleaseDoor"},
        {2, 5, "UnlockDoor"},
        {3, 1, "AccessDoor"},
        {4, 1, "BlockDoor"},
        {5, 1, "LockDownDoor"},
        {6, 1, "LockOpenDoor"},
        {7, 1, "DoubleLockDoor"},
        {0, 1, ""},
        {8, 1, ""},
        {-1, 1, ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(QOnvifDoorManagerPlugin::modeOperation(c.requested, c.current),
            QString::fromLatin1(c.operation))
            << c.requested << " in " << c.current;
}
