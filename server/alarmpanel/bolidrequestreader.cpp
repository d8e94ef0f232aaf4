/*
 * Cuts the byte stream of one connection into request headers and bodies. The reader moves between
 * two states, collecting header lines and holding a finished header while it waits for the body.
 * The caller calls next() repeatedly and acts on the step it returns; what has been collected
 * stays in the reader between calls, and unread bytes stay in the device. A finished body or an
 * exceeded limit clears the state.
 */
#include "server/alarmpanel/bolidrequestreader.h"

#include <QIODevice>
#include <QStringList>

QHttpRequestHeader::QHttpRequestHeader(const QString &text)
    : m_text(text)
{
    const QStringList lines = text.split(QStringLiteral("\r\n"));
    bool first = true;
    for (const QString &line : lines) {
        // The fields end at the first blank line, and the first line gives the method, the text up
        // to its first space.
        if (line.trimmed().isEmpty())
            break;
        if (first) {
            m_method = line.split(QLatin1Char(' ')).value(0);
            first = false;
            continue;
        }
        const QStringList pieces = line.split(QLatin1Char(':'));
        if (pieces.size() >= 2)
            m_fields.insert(pieces.at(0), pieces.at(1).trimmed());
    }
}

QString QHttpRequestHeader::fieldValue(const QString &name, const QString &defaultValue) const
{
    return m_fields.value(name, defaultValue);
}

quint64 QHttpRequestHeader::contentBytes() const
{
    bool ok = false;
    // An absent field is an empty text, which does not convert, so absent, unreadable and zero
    // lengths look the same to the caller.
    const quint64 bytes = fieldValue(QStringLiteral("Content-Length")).toULongLong(&ok);
    return ok ? bytes : 0;
}

QBolidRequestReader::QBolidRequestReader() = default;

QBolidRequestReader::~QBolidRequestReader() = default;

void QBolidRequestReader::reset()
{
    m_header.reset();
    m_headerText.clear();
}

QBolidRequestReader::Result QBolidRequestReader::next(QIODevice *device)
{
    Result result;
    for (;;) {
        if (!m_header) {
            // Without this test readLine could return the beginning of a line whose end has not
            // arrived yet.
            if (!device->canReadLine()) {
                // A line that never ends must not grow without bound.
                if (device->bytesAvailable() + m_headerText.size() > kMaxHeaderBytes) {
                    reset();
                    result.step = Step::Drop;
                    result.text = QStringLiteral("Header too long");
                }
                return result;
            }
            // One byte over the limit is asked for, so an overlong line comes back as up to 16385
            // bytes and fails the size check below instead of passing as a cut line.
            const QByteArray line = device->readLine(kMaxHeaderBytes + 1);
            m_headerText += line;
            if (m_headerText.size() > kMaxHeaderBytes) {
                reset();
                result.step = Step::Drop;
                result.text = QStringLiteral("Header too long");
                return result;
            }
            if (line != "\r\n")
                continue;
            m_header = std::make_unique<QHttpRequestHeader>(QString::fromUtf8(m_headerText));
            const QString method = m_header->requestMethod();
            // The step starts as refused and changes only when the checks find no objection. In
            // both cases the header stays in m_header, so the next call goes to the body part.
            result.step = Step::Refused;
            if ((method != QLatin1String("GET") && method != QLatin1String("POST"))
                || m_header->fieldCount() < 2)
                result.text = QStringLiteral("Invalid Header");
            else if (method != QLatin1String("POST"))
                result.text = QStringLiteral("No Post!");
            else if (m_header->contentBytes() == 0)
                result.text = QStringLiteral("No Content Length");
            else
                result.step = Step::Header;
            return result;
        }
        // A header is held: its Content-Length bytes are the body. A held
        // header without a length takes what the next data brings.
        const quint64 length = m_header->contentBytes();
        // The announced length is checked before waiting, so an oversized body is turned down
        // without being collected first.
        if (length > quint64(kMaxBodyBytes)) {
            reset();
            result.step = Step::Drop;
            result.text = QStringLiteral("Request body too long");
            return result;
        }
        if (length > 0) {
            // Nothing is read until the whole body is there; a partial body stays in the device's
            // buffer and is measured again on the next call.
            if (quint64(device->bytesAvailable()) < length)
                return result;
            result.body = device->read(qint64(length));
        } else {
            if (device->bytesAvailable() == 0)
                return result;
            result.body = device->read(kMaxBodyBytes);
        }
        reset();
        result.step = Step::Request;
        return result;
    }
}
