#include "server/mail/mimemessage.h"

#include <QDateTime>
#include <QLocale>
#include <QUuid>

namespace MimeInternal {

namespace {

// A CR, LF or other control character would end or break the header line.
QString flattened(const QString &text)
{
    QString out = text;
    for (QChar &c : out)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            c = QLatin1Char(' ');
    return out;
}

bool isPlainAscii(const QString &text)
{
    for (const QChar c : text)
        if (c.unicode() < 0x20 || c.unicode() > 0x7e)
            return false;
    // Text that looks like an encoded word would be decoded by the reader.
    return !text.contains(QLatin1String("=?"));
}

// Encoded words of at most 75 characters: 45 bytes of UTF-8 give 60 Base64
// characters; a chunk never splits a character.
QList<QByteArray> encodedWords(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    QList<QByteArray> words;
    int start = 0;
    while (start < utf8.size()) {
        int end = qMin(start + 45, int(utf8.size()));
        while (end < utf8.size() && end > start && (uchar(utf8[end]) & 0xc0) == 0x80)
            --end;
        words.append("=?UTF-8?B?" + utf8.mid(start, end - start).toBase64() + "?=");
        start = end;
    }
    return words;
}

} // namespace

QByteArray encodeHeaderText(const QString &text)
{
    const QString flat = flattened(text);
    if (isPlainAscii(flat) && flat.size() <= 900)
        return flat.toLatin1();
    return encodedWords(flat).join("\r\n ");
}

QByteArray encodeAddress(const EmailAddress &address)
{
    const QByteArray mailbox = '<' + address.address.toLatin1() + '>';
    const QString name = flattened(address.name);
    if (name.trimmed().isEmpty())
        return mailbox;
    if (isPlainAscii(name) && name.size() <= 200) {
        QByteArray quoted = name.toLatin1();
        quoted.replace('\\', "\\\\");
        quoted.replace('"', "\\\"");
        return '"' + quoted + "\" " + mailbox;
    }
    return encodedWords(name).join("\r\n ") + "\r\n " + mailbox;
}

QByteArray base64Lines(const QByteArray &bytes)
{
    const QByteArray encoded = bytes.toBase64();
    QByteArray out;
    out.reserve(encoded.size() + encoded.size() / 38 + 2);
    for (int i = 0; i < encoded.size(); i += 76)
        out += encoded.mid(i, 76) + "\r\n";
    return out;
}

bool isValidAddress(const QString &address)
{
    if (address.isEmpty() || address.size() > 254)
        return false;
    for (const QChar c : address) {
        const ushort u = c.unicode();
        if (u <= 0x20 || u >= 0x7f)
            return false;
        if (QByteArrayLiteral("<>\"(),;\\").contains(char(u)))
            return false;
    }
    return true;
}

} // namespace MimeInternal

using namespace MimeInternal;

MimePart::MimePart() = default;
MimePart::~MimePart() = default;

QByteArray MimePart::prepare() const
{
    QByteArray part = "Content-Type: " + m_contentType;
    if (!m_charset.isEmpty())
        part += "; charset=" + m_charset;
    if (!m_contentName.isEmpty()) {
        QByteArray name = encodeHeaderText(m_contentName);
        name.replace('\\', "");
        name.replace('"', "");
        part += "; name=\"" + name + '"';
    }
    part += "\r\n";
    part += "Content-Transfer-Encoding: base64\r\n";
    part += extraHeader();
    part += "\r\n";
    part += base64Lines(m_content);
    return part;
}

MimeText::MimeText(const QString &text)
{
    setContentType("text/plain");
    setCharset("utf-8");
    setContent(text.toUtf8());
}

MimeBinaryArray::MimeBinaryArray(const QString &name, const QByteArray &bytes)
{
    setContentType("application/octet-stream");
    setContentName(name);
    setEncoding(Encoding::Base64);
    setContent(bytes);
}

QByteArray MimeBinaryAttachment::extraHeader() const
{
    return "Content-disposition: attachment\r\n";
}

MimeMessage::MimeMessage()
    : m_boundary(QUuid::createUuid().toByteArray(QUuid::Id128))
{
    m_boundary.prepend("=_tolmarc_");
}

MimeMessage::~MimeMessage()
{
    qDeleteAll(m_parts);
}

void MimeMessage::addPart(std::unique_ptr<MimePart> part)
{
    if (part)
        m_parts.append(part.release());
}

QByteArray MimeMessage::toByteArray() const
{
    QByteArray out;
    out += "From: " + encodeAddress(m_sender) + "\r\n";
    QList<QByteArray> to;
    for (const EmailAddress &recipient : m_recipients)
        to.append(encodeAddress(recipient));
    out += "To: " + to.join(",\r\n ") + "\r\n";
    out += "Subject: " + encodeHeaderText(m_subject) + "\r\n";
    out += "Date: "
        + QLocale::c()
              .toString(QDateTime::currentDateTime(), QStringLiteral("ddd, dd MMM yyyy hh:mm:ss "))
              .toLatin1();
    const int offsetMinutes = QDateTime::currentDateTime().offsetFromUtc() / 60;
    out += QStringLiteral("%1%2%3")
               .arg(offsetMinutes < 0 ? QLatin1Char('-') : QLatin1Char('+'))
               .arg(qAbs(offsetMinutes) / 60, 2, 10, QLatin1Char('0'))
               .arg(qAbs(offsetMinutes) % 60, 2, 10, QLatin1Char('0'))
               .toLatin1()
        + "\r\n";
    out += "MIME-Version: 1.0\r\n";
    out += "Content-Type: multipart/mixed; boundary=\"" + m_boundary + "\"\r\n";
    out += "\r\n";
    for (const MimePart *part : m_parts)
        out += "--" + m_boundary + "\r\n" + part->prepare();
    out += "--" + m_boundary + "--\r\n";
    return out;
}
