#pragma once

// The SOAP 1.2 envelopes that the door controller plug-in sends: every
// request is built as text, with a WS-Security user name token (password
// digest) in its header, and for the subscription requests WS-Addressing
// headers. Replies are read without namespace processing, so the helpers
// below find elements by their literal prefixed names.
//
// Thread: one thread at a time (the door thread).

#include <QByteArray>
#include <QDateTime>
#include <QDomElement>
#include <QString>

class QOnvifSoapBuilder
{
public:
    QOnvifSoapBuilder();

    void setCredentials(const QString &username, const QString &password);
    QString username() const { return m_username; }

    // The namespace declarations of every envelope's start tag.
    const QString &namespaces() const { return m_namespaces; }

    // <prefix:operation><prefix:Token>token</prefix:Token></prefix:operation>
    QByteArray tokenRequest(
        const QString &prefix, const QString &operation, const QString &token) const;
    // Limit only when limit > 0, StartReference only when not empty.
    QByteArray listRequest(const QString &prefix, const QString &operation,
        const QString &startReference, int limit = 0) const;
    QByteArray getSystemDateAndTimeRequest() const;
    QByteArray setSystemDateAndTimeRequest(const QDateTime &time, const QDateTime &created) const;
    QByteArray createPullPointSubscriptionRequest(
        const QString &filter, const QDateTime &termination) const;
    QByteArray pullMessagesRequest(
        const QString &address, const QString &referenceParameters, int seconds, int limit) const;
    QByteArray unsubscribeRequest(const QString &address, const QString &referenceParameters) const;

    // The security header for that creation time (now, in UTC, when invalid).
    QString securityHeader(const QDateTime &created = QDateTime()) const;
    QByteArray envelope(
        const QString &body, bool withSecurity, const QDateTime &created = QDateTime()) const;
    QByteArray addressedEnvelope(
        const QString &body, const QString &address, const QString &referenceParameters) const;

    // The password digest of the user name token profile:
    // Base64(SHA-1(nonce | created | password)).
    static QByteArray passwordDigest(
        const QByteArray &nonce, const QString &created, const QString &password);

private:
    QString m_username;
    QString m_password;
    const QString m_namespaces;
};

// Reply reading (literal names, no namespace processing).
namespace QOnvifXml {
// The first child element of "SOAP-ENV:Body" of the document element; null
// when the reply is not XML.
QDomElement responseElement(const QByteArray &reply);
// The text of "SOAP-ENV:Reason"/"SOAP-ENV:Text" below the element.
QString faultText(const QDomElement &response);
// The element at the path of direct children ("a/b/c"); null when missing.
QDomElement child(const QDomElement &parent, const QString &path);
// Its text; empty when missing.
QString text(const QDomElement &parent, const QString &path);
// The Value of the first (or last) "tt:SimpleItem" child named name.
QString simpleItem(const QDomElement &parent, const QString &name, bool last = false);
// "YYYY-MM-DDThh:mm:ss[.zzz][Z|+hh:mm]" as UTC; invalid when it is not one.
QDateTime parseTime(const QString &text);
} // namespace QOnvifXml
