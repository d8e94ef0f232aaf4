#pragma once

// A small MIME writer for the mails of the server: one sender, one primary
// recipient, a subject, a UTF-8 text part and binary attachments, written as
// multipart/mixed (RFC 2045, 2046, 5322).
//
// Header values from outside (subject, display names) are written as RFC 2047
// encoded words when they are not plain ASCII text; a CR or LF in them becomes
// a space, so no value can start a header line of its own. Binary content is
// Base64 in lines of 76 characters.
//
// Thread: plain values, one thread at a time.

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>

// A mail address with an optional display name.
struct EmailAddress
{
    QString address;
    QString name;
};

// One part: its content type (with the name parameter when a name is set),
// its transfer encoding, extra header lines and the content.
class MimePart
{
public:
    enum class Encoding { Base64 };

    MimePart();
    virtual ~MimePart();
    MimePart(const MimePart &) = delete;
    MimePart &operator=(const MimePart &) = delete;

    void setContentType(const QByteArray &type) { m_contentType = type; }
    QByteArray contentType() const { return m_contentType; }
    void setContentName(const QString &name) { m_contentName = name; }
    QString contentName() const { return m_contentName; }
    void setCharset(const QByteArray &charset) { m_charset = charset; }
    void setEncoding(Encoding encoding) { m_encoding = encoding; }
    void setContent(const QByteArray &content) { m_content = content; }
    QByteArray content() const { return m_content; }

    // The part's header lines and body, ready to go between two boundaries.
    virtual QByteArray prepare() const;

protected:
    // Header lines (each ending in CRLF) written after the content type and
    // the transfer encoding.
    virtual QByteArray extraHeader() const { return QByteArray(); }

private:
    QByteArray m_contentType = "application/octet-stream";
    QString m_contentName;
    QByteArray m_charset;
    Encoding m_encoding = Encoding::Base64;
    QByteArray m_content;
};

// The mail text: text/plain in UTF-8.
class MimeText : public MimePart
{
public:
    explicit MimeText(const QString &text);
};

// Bytes held in memory, sent as application/octet-stream under a name.
class MimeBinaryArray : public MimePart
{
public:
    MimeBinaryArray(const QString &name, const QByteArray &bytes);
};

// The same, marked as an attachment.
class MimeBinaryAttachment : public MimeBinaryArray
{
public:
    using MimeBinaryArray::MimeBinaryArray;

protected:
    QByteArray extraHeader() const override;
};

class MimeMessage
{
public:
    MimeMessage();
    ~MimeMessage();
    MimeMessage(const MimeMessage &) = delete;
    MimeMessage &operator=(const MimeMessage &) = delete;

    void setSender(const EmailAddress &sender) { m_sender = sender; }
    EmailAddress sender() const { return m_sender; }
    void addRecipient(const EmailAddress &recipient) { m_recipients.append(recipient); }
    QList<EmailAddress> recipients() const { return m_recipients; }
    void setSubject(const QString &subject) { m_subject = subject; }
    // Parts are written in the order added; the message owns them.
    void addPart(std::unique_ptr<MimePart> part);
    void setBoundary(const QByteArray &boundary) { m_boundary = boundary; }

    // The whole message with CRLF line ends.
    QByteArray toByteArray() const;

private:
    EmailAddress m_sender;
    QList<EmailAddress> m_recipients;
    QString m_subject;
    QList<MimePart *> m_parts; // owned
    QByteArray m_boundary;
};

namespace MimeInternal {
// An unstructured header value: plain printable ASCII as it stands, anything
// else as UTF-8 "B" encoded words folded onto continuation lines.
QByteArray encodeHeaderText(const QString &text);
// "name <address>" with the name quoted or encoded as needed.
QByteArray encodeAddress(const EmailAddress &address);
// Base64 in lines of 76 characters, each ending in CRLF.
QByteArray base64Lines(const QByteArray &bytes);
// Whether an address can stand in an SMTP command and a header: printable
// ASCII without spaces, quotes, angle brackets, commas or semicolons.
bool isValidAddress(const QString &address);
} // namespace MimeInternal
