/*
 * Parses one HTTP request step by step from a device that may deliver it in pieces. m_status leads
 * from the request line through the headers to the body, and each call of readFromSocket does one
 * step, so the caller repeats it until the status is Complete or Abort. A plain body is kept in
 * memory, while a multipart body goes to a temporary file and is split into parameters and
 * uploaded files once it is whole. On completion the query, form parameters, cookies and decoded
 * path are derived, and the getters read from those. m_currentSize counts what is held in memory
 * against kMaxSize.
 */
#include "server/http/httprequest.h"

#include "core/ifapplog.h"
#include "core/logtext.h"

#include <QIODevice>
#include <QTemporaryFile>
#include <QtDebug>

#include <utility>

namespace {

bool sameName(const QByteArray &a, const QByteArray &b)
{
    // The sizes must match first, since qstrnicmp would accept a name that merely begins with the
    // other.
    return a.size() == b.size() && qstrnicmp(a.constData(), b.constData(), a.size()) == 0;
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The quoted value after the marker (" name=\"" or " filename=\""), up to
// the next double quote; empty when the marker is missing.
QByteArray quotedAttribute(const QByteArray &line, const QByteArray &marker)
{
    // The blank that starts the marker matters: without it, name=" would also be found inside
    // filename=".
    const int start = line.indexOf(marker);
    if (start < 0)
        return QByteArray();
    const int from = start + marker.size();
    const int end = line.indexOf('"', from);
    if (end < 0)
        return QByteArray();
    return line.mid(from, end - from);
}

// A decimal number of digits only: its value, or kAboveLimit for one above
// limit (however many digits it has); -1 for anything else.
constexpr qint64 kAboveLimit = -2;
qint64 decimalUpTo(const QByteArray &text, qint64 limit)
{
    if (text.isEmpty())
        return -1;
    qint64 value = 0;
    bool above = false;
    for (char c : text) {
        if (c < '0' || c > '9')
            return -1;
        // Once above the limit the value stands still and cannot overflow, but the remaining
        // characters are still checked. With limit 100, "1234" stops at 123 and gives kAboveLimit,
        // while "1234x" gives -1.
        if (!above)
            value = value * 10 + (c - '0');
        above = above || value > limit;
    }
    return above ? kAboveLimit : value;
}

} // namespace

HttpRequest::HttpRequest(int number, IfAppLog *log)
    : m_number(number)
    , m_log(log)
{ }

HttpRequest::~HttpRequest()
{
    // Pointers handed out by uploadedFile end here, and each QTemporaryFile removes its file from
    // the disk.
    qDeleteAll(m_uploadedFiles);
}

// Returns the number of characters written and adds no terminating zero. The buffer needs 11
// characters for the longest value, -2147483648.
int HttpRequest::writeDecimal(int value, char *out)
{
    char reversed[12];
    int count = 0;
    // Negated as unsigned, because the smallest int has no positive counterpart: -2147483648
    // becomes 2147483648.
    quint32 rest = value < 0 ? 0u - quint32(value) : quint32(value);
    do {
        reversed[count++] = char('0' + rest % 10);
        rest /= 10;
    } while (rest > 0);
    int size = 0;
    if (value < 0)
        out[size++] = '-';
    while (count > 0)
        out[size++] = reversed[--count];
    return size;
}

// Number 7 with the suffix " req" gives "Http7 req". The string is created uninitialized, so its
// size, here 4 + 1 + 4, must match exactly what the loops write.
QString HttpRequest::logSource(int number, QLatin1String suffix)
{
    char digits[12];
    const int count = writeDecimal(number, digits);
    QString source(4 + count + suffix.size(), Qt::Uninitialized);
    QChar *at = source.data();
    for (const char c : {'H', 't', 't', 'p'})
        *at++ = QLatin1Char(c);
    for (int i = 0; i < count; ++i)
        *at++ = QLatin1Char(digits[i]);
    for (const char c : suffix)
        *at++ = QLatin1Char(c);
    return source;
}

void HttpRequest::log(const QByteArray &text) const
{
    if (m_log)
        m_log->logSoon(
            qLogText(text), logSource(m_number, QLatin1String(" req")), QStringLiteral("Core"));
}

// Changes the state and sends nothing; the connection reads the status and code and writes the
// reply.
void HttpRequest::abort(int code, const char *reason)
{
    log(reason);
    m_status = Abort;
    m_abortCode = code;
}

void HttpRequest::readFromSocket(QIODevice *socket)
{
    if (!socket || m_status >= Complete)
        return;
    switch (m_status) {
    case WaitForRequest:
        readRequestLine(socket);
        break;
    case WaitForHeader:
        readHeader(socket);
        break;
    case WaitForBody:
        readBody(socket);
        break;
    default:
        break;
    }
    // This can also turn a Complete request into an aborted one: parseMultiPartFile adds the text
    // fields to m_currentSize after the body has been received.
    if (m_status != Abort && m_currentSize > kMaxSize)
        abort(413, "HttpRequest: received too many bytes");
    if (m_status == Complete) {
        // decodeParameters has to come first, as it cuts the query off m_path. "/a%20b?x=1"
        // becomes "/a%20b" there and "/a b" as the decoded path.
        decodeParameters();
        extractCookies();
        m_decodedPath = urlDecode(m_path);
    }
}

// Returns true with a whole line, trimmed. False means either that the line end has not arrived,
// and the part read so far waits in m_lineBuffer, or that the request was aborted.
bool HttpRequest::readLine(QIODevice *socket, QByteArray &line)
{
    // Room for the counted bytes still allowed and the line end.
    const qint64 allowed = qMax<qint64>(0, kMaxSize - m_currentSize) + 2;
    char block[4096];
    while (!m_lineBuffer.endsWith('\n')) {
        const qint64 room = allowed - m_lineBuffer.size();
        if (room <= 0) {
            abort(413, "HttpRequest: received too many bytes");
            return false;
        }
        // Reads up to and including the line end, never beyond it.
        const qint64 got = socket->readLine(block, qMin<qint64>(room, sizeof block - 1) + 1);
        if (got <= 0)
            return false;
        m_lineBuffer.append(block, int(got));
    }
    // The line takes the buffer over.
    line = std::move(m_lineBuffer).trimmed();
    // A moved-from buffer has no state to rely on, and the next line must start empty.
    m_lineBuffer = QByteArray();
    m_currentSize += line.size();
    return true;
}

void HttpRequest::readRequestLine(QIODevice *socket)
{
    QByteArray line;
    // An empty line before the request line is skipped and the state stays, so a stray line end
    // after the previous request does no harm.
    if (!readLine(socket, line) || line.isEmpty())
        return;
    log(line);
    // Three parts between single blanks.
    const int first = line.indexOf(' ');
    const int second = first < 0 ? -1 : line.indexOf(' ', first + 1);
    if (second < 0 || line.indexOf(' ', second + 1) >= 0 || line.indexOf("HTTP", second + 1) < 0) {
        abort(400, "HttpRequest: received broken HTTP request, invalid first line");
        return;
    }
    m_method = line.left(first);
    m_path = line.mid(first + 1, second - first - 1);
    m_version = line.mid(second + 1);
    m_status = WaitForHeader;
}

void HttpRequest::readHeader(QIODevice *socket)
{
    QByteArray line;
    if (!readLine(socket, line))
        return;
    const int colon = line.indexOf(':');
    // A colon at position 0 would leave an empty name, so such a line is not taken as a new
    // header.
    if (colon > 0) {
        if (m_headers.isEmpty())
            m_headers.reserve(8);
        m_currentHeader = line.left(colon);
        // The value takes the line over.
        line.remove(0, colon + 1);
        m_headers.append({m_currentHeader, std::move(line).trimmed()});
        return;
    }
    if (!line.isEmpty()) {
        // A line without a colon continues the header before it. The joined value is appended as a
        // new entry, and header finds it because it takes the last one: "one" followed by the line
        // "two" reads as "one two". With no header before it, the line is dropped.
        if (!m_currentHeader.isEmpty())
            m_headers.append({m_currentHeader, header(m_currentHeader) + ' ' + line});
        return;
    }
    endOfHeaders();
}

// Decides from the headers whether a body follows and where it is kept. A non-empty m_boundary
// selects the temporary file and the larger limit; multipart data without a boundary is handled as
// a plain body.
void HttpRequest::endOfHeaders()
{
    const QByteArray contentType = header("Content-Type");
    if (contentType.startsWith("multipart/form-data")) {
        const int at = contentType.indexOf("boundary=");
        // 9 is the length of "boundary=".
        if (at >= 0)
            m_boundary = contentType.mid(at + 9);
    }
    const QByteArray length = header("Content-Length");
    if (!length.isEmpty()) {
        // Anything but a plain decimal number within the limit cannot be
        // framed: read as 0 it would parse the body as the next request.
        m_expectedBodySize
            = decimalUpTo(length, m_boundary.isEmpty() ? kMaxSize : kMaxMultiPartSize);
        if (m_expectedBodySize == kAboveLimit) {
            // A well-formed length that is too large to take.
            m_expectedBodySize = 0;
            abort(413,
                m_boundary.isEmpty() ? "HttpRequest: expected body is too large"
                                     : "HttpRequest: expected multipart body is too large");
            return;
        }
        if (m_expectedBodySize < 0) {
            m_expectedBodySize = 0;
            abort(400, "HttpRequest: invalid Content-Length");
            return;
        }
    }
    if (m_expectedBodySize == 0) {
        m_status = Complete;
        return;
    }
    if (m_boundary.isEmpty()) {
        // The length alone was checked above; a plain body shares kMaxSize with the request line
        // and headers already counted.
        if (m_currentSize + m_expectedBodySize > kMaxSize) {
            abort(413, "HttpRequest: expected body is too large");
            return;
        }
    } else if (m_expectedBodySize > kMaxMultiPartSize) {
        abort(413, "HttpRequest: expected multipart body is too large");
        return;
    }
    m_status = WaitForBody;
}

void HttpRequest::readBody(QIODevice *socket)
{
    if (m_boundary.isEmpty()) {
        // Asks for no more than the body still lacks, because what follows in the socket belongs
        // to the next request.
        const QByteArray data = socket->read(m_expectedBodySize - m_body.size());
        m_currentSize += data.size();
        m_body += data;
        if (m_body.size() >= m_expectedBodySize)
            m_status = Complete;
        return;
    }
    if (!m_tempFile) {
        m_tempFile = std::make_unique<QTemporaryFile>();
        if (!m_tempFile->open()) {
            qCritical("HttpRequest: cannot open temp file for multipart body");
            abort(413, "HttpRequest: cannot store the multipart body");
            return;
        }
    }
    // The size of the file is the record of progress between calls, so no separate counter is
    // kept.
    const qint64 fileSize = m_tempFile->size();
    const QByteArray data
        = socket->read(qMin<qint64>(m_expectedBodySize - fileSize, kMultiPartBlock));
    const qint64 written = m_tempFile->write(data);
    // write gives -1 on failure, which must not reduce the count.
    const qint64 stored = fileSize + qMax<qint64>(written, 0);
    if (stored >= kMaxMultiPartSize) {
        abort(413, "HttpRequest: received too many multipart bytes");
        return;
    }
    // The bytes have left the socket and cannot be read again, so a block stored only in part
    // makes the body unusable.
    if (written != data.size()) {
        qWarning("HttpRequest: Error writing temp file for multipart body");
        abort(413, "HttpRequest: cannot store the multipart body");
        return;
    }
    if (stored >= m_expectedBodySize) {
        if (!m_tempFile->flush())
            qWarning("HttpRequest: Error writing temp file for multipart body");
        // Fields and uploads are copied out of the file here, so it can be closed right after.
        parseMultiPartFile();
        m_tempFile->close();
        m_status = Complete;
    }
}

// Each round of the outer loop takes one part: its header lines up to an empty line, then its
// content up to the next delimiter. The delimiter that opens the body is read as a header line of
// the first part and ignored there. A part whose closing delimiter is missing adds nothing.
void HttpRequest::parseMultiPartFile()
{
    qDebug("HttpRequest: parsing multipart temp file");
    QTemporaryFile &file = *m_tempFile;
    if (!file.seek(0)) {
        qCritical("HttpRequest: cannot read temp file, %s", qPrintable(file.errorString()));
        return;
    }
    const QByteArray delimiter = "--" + m_boundary;
    bool finished = false;
    while (!file.atEnd() && !finished) {
        QByteArray fieldName;
        QByteArray fileName;
        while (!file.atEnd()) {
            const QByteArray line = file.readLine(65536).trimmed();
            if (line.startsWith("Content-Disposition:")) {
                if (line.contains("form-data")) {
                    fieldName = quotedAttribute(line, " name=\"");
                    fileName = quotedAttribute(line, " filename=\"");
                } else {
                    qDebug("HttpRequest: ignoring unsupported content part %s", line.constData());
                }
            }
            if (line.isEmpty())
                break;
        }
        QByteArray fieldValue;
        std::unique_ptr<QTemporaryFile> upload;
        while (!file.atEnd()) {
            // Not trimmed, unlike the header lines, as every byte belongs to the content. Longer
            // lines come in several pieces, which are simply joined again.
            const QByteArray line = file.readLine(65536);
            if (line.isEmpty() && file.error() != QFile::NoError) {
                qCritical("HttpRequest: cannot read temp file, %s", qPrintable(file.errorString()));
                return;
            }
            if (line.startsWith(delimiter)) {
                // A name without a file name is a text field, a name with one is an upload, and a
                // part without a name is dropped.
                if (!fieldName.isEmpty() && fileName.isEmpty()) {
                    // The line end before the delimiter belongs to the delimiter: of the 5 bytes
                    // "abc\r\n" the value is "abc".
                    const QByteArray value = fieldValue.left(qMax(0, fieldValue.size() - 2));
                    qDebug("HttpRequest: set parameter %s=%s", fieldName.constData(),
                        value.constData());
                    m_parameters.append({fieldName, value});
                } else if (!fieldName.isEmpty()) {
                    qDebug("HttpRequest: set parameter %s=%s", fieldName.constData(),
                        fileName.constData());
                    m_parameters.append({fieldName, fileName});
                    // When the delimiter follows the headers directly, no content line has created
                    // the file. An empty one is made, so that the field still has an entry in
                    // m_uploadedFiles.
                    if (!upload) {
                        upload = std::make_unique<QTemporaryFile>();
                        upload->open();
                    }
                    upload->resize(qMax<qint64>(0, upload->size() - 2));
                    upload->flush();
                    // Whoever fetches the file reads it from the beginning.
                    upload->seek(0);
                    qDebug("HttpRequest: uploaded file size is %i", int(upload->size()));
                    // A repeated field name keeps the last file, and the earlier one is deleted.
                    // take gives null for a new name, which delete accepts.
                    delete m_uploadedFiles.take(fieldName);
                    m_uploadedFiles.insert(fieldName, upload.release());
                }
                // The delimiter followed by two more dashes closes the whole body; anything after
                // it is not read.
                if (line.contains(m_boundary + "--"))
                    finished = true;
                break;
            }
            if (fileName.isEmpty()) {
                fieldValue += line;
                // Text fields are held in memory and count against kMaxSize. Uploaded content goes
                // to disk and does not.
                m_currentSize += line.size();
            } else {
                if (!upload) {
                    upload = std::make_unique<QTemporaryFile>();
                    if (!upload->open())
                        qCritical("HttpRequest: error writing temp file, %s",
                            qPrintable(upload->errorString()));
                }
                if (upload->write(line) != line.size())
                    qCritical("HttpRequest: error writing temp file, %s",
                        qPrintable(upload->errorString()));
            }
        }
    }
}

// "/a?x=1&y" with the form body "z=2" is joined to "x=1&y&z=2" and gives x = "1", y empty and z =
// "2". Fields of a multipart body were appended earlier, so a query parameter of the same name
// comes later in the list and is the one parameter returns.
void HttpRequest::decodeParameters()
{
    QByteArray raw;
    const int question = m_path.indexOf('?');
    if (question >= 0) {
        raw = m_path.mid(question + 1);
        m_path.truncate(question);
    }
    const QByteArray contentType = header("Content-Type");
    // m_body is empty for multipart data, which went to the file. A body without a content type is
    // taken as a form.
    if (!m_body.isEmpty()
        && (contentType.isEmpty() || contentType.startsWith("application/x-www-form-urlencoded"))) {
        if (!raw.isEmpty())
            raw += '&';
        raw += m_body;
    }
    // The pieces between "&", each "name=value" or a name alone.
    for (int from = 0; from < raw.size();) {
        int end = raw.indexOf('&', from);
        if (end < 0)
            end = raw.size();
        if (end > from) {
            const int equals = raw.indexOf('=', from);
            // An equals sign beyond the end belongs to a later piece: in "y&z=2" the y is a name
            // alone.
            if (equals >= 0 && equals < end)
                m_parameters.append({urlDecode(raw.mid(from, equals - from).trimmed()),
                    urlDecode(raw.mid(equals + 1, end - equals - 1).trimmed())});
            else
                m_parameters.append({urlDecode(raw.mid(from, end - from)), QByteArray()});
        }
        from = end + 1;
    }
}

// Moves the cookies out of the headers into m_cookies; afterwards header("Cookie") finds nothing.
void HttpRequest::extractCookies()
{
    if (lastHeader("Cookie", 6) < 0)
        return;
    for (const QByteArray &value : headers("Cookie")) {
        QList<QByteArray> pieces;
        QByteArray current;
        bool quoted = false;
        for (char c : value) {
            // A semicolon within quotes does not separate, and the quotes themselves are dropped:
            // a="1;2"; b=3 gives a = 1;2 and b = 3.
            if (c == '"')
                quoted = !quoted;
            else if (c == ';' && !quoted) {
                pieces.append(current.trimmed());
                current.clear();
            } else
                current += c;
        }
        pieces.append(current.trimmed());
        for (const QByteArray &piece : qAsConst(pieces)) {
            if (piece.isEmpty())
                continue;
            const int equals = piece.indexOf('=');
            if (equals >= 0)
                m_cookies.insert(piece.left(equals).trimmed(), piece.mid(equals + 1).trimmed());
            else
                m_cookies.insert(piece, QByteArray());
        }
    }
    // Runs backwards so that removing an entry does not shift those still to be looked at.
    for (int i = m_headers.size() - 1; i >= 0; --i)
        if (sameName(m_headers.at(i).first, "Cookie"))
            m_headers.removeAt(i);
}

QByteArray HttpRequest::path() const
{
    // Decoded once when the request is complete: the path does not change
    // after that.
    if (m_status == Complete)
        return m_decodedPath;
    // Until then the path may still carry its query.
    return urlDecode(m_path);
}

// Searches from the end, so the last of several headers with the same name counts. Gives -1 when
// there is none.
int HttpRequest::lastHeader(const char *name, int size) const
{
    for (int i = m_headers.size() - 1; i >= 0; --i) {
        const QByteArray &entry = m_headers.at(i).first;
        if (entry.size() == size && qstrnicmp(entry.constData(), name, uint(size)) == 0)
            return i;
    }
    return -1;
}

QByteArray HttpRequest::header(const QByteArray &name) const
{
    const int at = lastHeader(name.constData(), name.size());
    return at < 0 ? QByteArray() : m_headers.at(at).second;
}

QByteArray HttpRequest::header(const char *name) const
{
    const int at = lastHeader(name, int(qstrlen(name)));
    return at < 0 ? QByteArray() : m_headers.at(at).second;
}

// The values come in reverse order, the last one received first.
QList<QByteArray> HttpRequest::headers(const QByteArray &name) const
{
    QList<QByteArray> values;
    for (int i = m_headers.size() - 1; i >= 0; --i)
        if (sameName(m_headers.at(i).first, name))
            values.append(m_headers.at(i).second);
    return values;
}

// The last value of a repeated name counts, as with headers, but names are compared with regard to
// case. An empty result may mean a missing parameter or an empty one; hasParameter tells them
// apart.
QByteArray HttpRequest::parameter(const QByteArray &name) const
{
    for (int i = m_parameters.size() - 1; i >= 0; --i)
        if (m_parameters.at(i).first == name)
            return m_parameters.at(i).second;
    return QByteArray();
}

QByteArray HttpRequest::parameter(const char *name) const
{
    for (int i = m_parameters.size() - 1; i >= 0; --i)
        if (m_parameters.at(i).first == name)
            return m_parameters.at(i).second;
    return QByteArray();
}

// Last one first: "x=1&x=2" gives "2", then "1".
QList<QByteArray> HttpRequest::parameters(const QByteArray &name) const
{
    QList<QByteArray> values;
    for (int i = m_parameters.size() - 1; i >= 0; --i)
        if (m_parameters.at(i).first == name)
            values.append(m_parameters.at(i).second);
    return values;
}

bool HttpRequest::hasParameter(const QByteArray &name) const
{
    for (const auto &entry : m_parameters)
        if (entry.first == name)
            return true;
    return false;
}

// The file stays owned by the request and must not be used after it. Null when the field had no
// upload.
QTemporaryFile *HttpRequest::uploadedFile(const QByteArray &fieldName) const
{
    return m_uploadedFiles.value(fieldName, nullptr);
}

QByteArray HttpRequest::urlDecode(const QByteArray &text)
{
    // Text with nothing to decode is returned as it is, without building a copy.
    if (!text.contains('%') && !text.contains('+'))
        return text;
    QByteArray out;
    out.reserve(text.size());
    for (int i = 0; i < text.size(); ++i) {
        const char c = text.at(i);
        if (c == '+') {
            // Both hex digits must be there; "%2" at the end or "%zz" is kept as it stands.
            out += ' ';
        } else if (c == '%' && i + 2 < text.size() && hexDigit(text.at(i + 1)) >= 0
            && hexDigit(text.at(i + 2)) >= 0) {
            // "%41" gives 4 * 16 + 1 = 65, the letter A. The result is not looked at again, so
            // "%2541" becomes "%41" and no further.
            out += char(hexDigit(text.at(i + 1)) * 16 + hexDigit(text.at(i + 2)));
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}
