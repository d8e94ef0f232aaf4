/*
 * Turns message records into XML and reads them back. QIoXmlWriter sends each element to one of
 * two sinks chosen by its constructor: a QXmlStreamWriter, which can also carry group prefixes, or
 * a QIoXmlText, which builds UTF-8 bytes itself and takes plain names. QIoXmlReader only moves
 * forward over its token stream, so fields must be read in the order in which they were written.
 * Most typed field methods hand themselves to QIoFieldCodec, while fixed arrays go through the two
 * local array templates. The root must be started before the fields, because that sets the prefix
 * they get. The namespace address is the one value shared between threads, guarded by g_baseLock.
 */
#include "framework/ioxml.h"

#include "framework/iofield.h"
#include "framework/iorecord.h"

#include <QByteArray>
#include <QList>
#include <QReadWriteLock>
#include <QStringList>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <cstring>

namespace {

// "The maker's web address": one value for the process, changed by settings.
QReadWriteLock g_baseLock;
// Hands out a reference to the shared string, so a caller must hold g_baseLock for as long as it
// uses the reference: for reading in namespaceBase(), for writing in setNamespaceBase().
QString &baseAddress()
{
    // Built on the first call. The language makes this initialization thread-safe, so two readers
    // holding the read lock together may both arrive here first.
    static QString address = QIoXmlWriter::defaultNamespaceBase();
    return address;
}

} // namespace

// ---------------------------------------------------------------------------
// QIoXmlText

QIoXmlText::QIoXmlText()
{
    // Reserved, the buffer stays when take() empties it.
    m_text.reserve(1024);
}

// Appends the name as UTF-8. ASCII bytes are the same in both encodings and are copied directly;
// one byte from 0x80 up sends the whole name through QString, so Latin-1 0xE9 becomes C3 A9. The
// scan ends before anything is appended, so no half-written name is left behind.
void QIoXmlText::appendName(QLatin1String name)
{
    for (char c : name) {
        if (uchar(c) >= 0x80) {
            m_text.append(QString(name).toUtf8());
            return;
        }
    }
    m_text.append(name.data(), name.size());
}

// Completes the tag left open by the last start or empty element. Everything that adds content or
// another tag calls this first; otherwise its bytes would land inside the open tag.
void QIoXmlText::finishStartElement()
{
    if (!m_inStartElement)
        return;
    if (m_inEmptyElement) {
        m_text.append("/>", 2);
        // An empty element gets no end call of its own, so its entry leaves the stack here.
        m_tags.removeLast();
    } else {
        m_text.append('>');
    }
    m_inStartElement = m_inEmptyElement = false;
}

void QIoXmlText::writeStartElement(QLatin1String name)
{
    finishStartElement();
    m_text.append('<');
    // An offset and not a pointer, since the buffer may move as it grows. The size is taken after
    // the append, in UTF-8 bytes: "Id" written into an empty buffer gives at 1, size 2.
    const int at = m_text.size();
    appendName(name);
    m_tags.append({at, m_text.size() - at});
    m_inStartElement = true;
}

// Opens the element like any other and marks it; the "/>" follows with the next write. Until then
// its tag lies on top of the stack.
void QIoXmlText::writeEmptyElement(QLatin1String name)
{
    writeStartElement(name);
    m_inEmptyElement = true;
}

// Closes the innermost element that is still open. An empty element waiting for its "/>" does not
// count as open: after writeStartElement("A") and writeEmptyElement("B"), one call here yields
// "<A><B/></A>". Without an open element nothing is written.
void QIoXmlText::writeEndElement()
{
    if (m_tags.isEmpty())
        return;
    if (m_inStartElement && !m_inEmptyElement) {
        m_text.append("/>", 2);
        m_inStartElement = false;
        m_tags.removeLast();
        return;
    }
    // Either completes a pending empty element, which also pops its tag and leaves the parent on
    // top, or does nothing because content has already closed the start tag.
    finishStartElement();
    // The pending empty element may have been the only entry, in which case there is no parent to
    // close.
    if (m_tags.isEmpty())
        return;
    const Tag tag = m_tags.last();
    m_tags.removeLast();
    // Room first: the name is copied from the text itself.
    m_text.reserve(m_text.size() + tag.size + 3);
    m_text.append("</", 2);
    m_text.append(m_text.constData() + tag.at, tag.size);
    m_text.append('>');
}

void QIoXmlText::writeEntityReference(QLatin1String name)
{
    finishStartElement();
    m_text.append('&');
    appendName(name);
    m_text.append(';');
}

// Escapes and encodes in one pass, directly into the buffer. An empty text still closes the start
// tag, so a following end element gives "<A></A>" and not "<A/>".
void QIoXmlText::writeCharacters(const QString &text)
{
    finishStartElement();
    const int start = m_text.size();
    // Room for the longest form of every character ("&quot;"), cut to what
    // was written at the end.
    m_text.resize(start + 6 * text.size());
    // Taken after the resize, which may move the buffer. Nothing in the loop resizes it while this
    // pointer is in use; the fallback returns right after truncating.
    char *at = m_text.data() + start;
    auto put = [&at](const char *piece, int size) {
        memcpy(at, piece, size_t(size));
        at += size;
    };
    // Six bytes per UTF-16 unit are enough, as an encoded unit takes at most three: U+00E9 becomes
    // C3 A9 and U+20AC becomes E2 82 AC. For "a<b", 18 bytes are set aside and 6 used ("a&lt;b").
    for (const QChar qc : text) {
        const ushort c = qc.unicode();
        if (c < 0x80) {
            // The continue statements go on with the next character of the loop; only the default
            // case leaves the switch for the range test below.
            switch (c) {
            case '<':
                put("&lt;", 4);
                continue;
            case '>':
                put("&gt;", 4);
                continue;
            case '&':
                put("&amp;", 5);
                continue;
            case '"':
                put("&quot;", 6);
                continue;
            default:
                break;
            }
            // Tab and line feed are the control characters written as they are. A carriage return
            // falls through to the stream writer; writeTextElement() splits it off beforehand.
            if (c >= 0x20 || c == '\t' || c == '\n') {
                *at++ = char(c);
                continue;
            }
        } else if (c < 0x800) {
            *at++ = char(0xc0 | (c >> 6));
            *at++ = char(0x80 | (c & 0x3f));
            continue;
        } else if (c < 0xd800 || (c >= 0xe000 && c < 0xfffe)) {
            *at++ = char(0xe0 | (c >> 12));
            *at++ = char(0x80 | ((c >> 6) & 0x3f));
            *at++ = char(0x80 | (c & 0x3f));
            continue;
        }
        // What the stream writer does with the rest is its own: it writes
        // this text.
        m_text.truncate(start);
        // The whole text is redone, not just the rest, so a surrogate pair reaches the stream
        // writer undivided and nothing written so far is duplicated.
        QString escaped;
        QXmlStreamWriter stream(&escaped);
        stream.writeCharacters(text);
        m_text.append(escaped.toUtf8());
        return;
    }
    m_text.truncate(int(at - m_text.constData()));
}

QByteArray QIoXmlText::take()
{
    // A deep copy, so m_text does not share its data and can keep its buffer for the next text. A
    // start tag still pending is copied without its ">".
    const QByteArray text(m_text.constData(), m_text.size());
    m_text.resize(0);
    m_tags.clear();
    m_inStartElement = m_inEmptyElement = false;
    return text;
}

// ---------------------------------------------------------------------------
// QIoXmlWriter

QIoXmlWriter::QIoXmlWriter(QXmlStreamWriter &stream, QIoXmlMode mode)
    : m_stream(&stream)
    , m_mode(mode)
{ }

// The mode is fixed to Plain, which is why the m_text branches can pass names on without
// qualified().
QIoXmlWriter::QIoXmlWriter(QIoXmlText &text)
    : m_text(&text)
    , m_mode(QIoXmlMode::Plain)
{ }

QString QIoXmlWriter::defaultNamespaceBase()
{
    return QStringLiteral("http://www.tolmarc.example");
}

QString QIoXmlWriter::namespaceBase()
{
    // The result is copied before the lock is released, so a later change of the address cannot
    // touch it.
    QReadLocker lock(&g_baseLock);
    return baseAddress();
}

void QIoXmlWriter::setNamespaceBase(const QString &address)
{
    QWriteLocker lock(&g_baseLock);
    baseAddress() = address;
}

// Computes the prefix once for all following elements: group "net" gives "net:" in namespace mode.
// In plain mode, or with an empty group, the prefix is empty, though the group itself is still
// remembered.
void QIoXmlWriter::setGroup(const QString &group)
{
    m_group = group;
    m_prefix = (isNamespaceMode() && !group.isEmpty()) ? group + QLatin1Char(':') : QString();
}

QString QIoXmlWriter::qualified(QLatin1String name) const
{
    if (m_prefix.isEmpty())
        return QString(name);
    return m_prefix + name;
}

void QIoXmlWriter::writeStartRoot(QLatin1String name, const QString &group)
{
    // Must come before the element is written, since the root's own name already takes the new
    // prefix.
    setGroup(group);
    if (m_text) {
        m_text->writeStartElement(name);
        return;
    }
    m_stream->writeStartElement(qualified(name));
    if (!isNamespaceMode())
        return;
    // Read once, so all declarations of this root agree even if another thread changes the address
    // meanwhile. The attributes must follow the start element directly, before any content closes
    // its tag.
    const QString base = namespaceBase();
    m_stream->writeAttribute(QStringLiteral("xmlns:base"), base + QLatin1String("/wsdl/base"));
    m_stream->writeAttribute(QStringLiteral("xmlns:common"), base + QLatin1String("/wsdl/common"));
    if (!group.isEmpty())
        m_stream->writeAttribute(
            QLatin1String("xmlns:") + group, base + QLatin1String("/wsdl/") + group);
}

void QIoXmlWriter::writeStartElement(QLatin1String name)
{
    if (m_text)
        m_text->writeStartElement(name);
    else
        m_stream->writeStartElement(qualified(name));
}

void QIoXmlWriter::writeEndElement()
{
    if (m_text)
        m_text->writeEndElement();
    else
        m_stream->writeEndElement();
}

// Writes a complete element, end included. The text "a\r\nb" is split into "a" and "\nb" and comes
// out as "a&#13;", a line feed and "b".
void QIoXmlWriter::writeTextElement(QLatin1String name, const QString &text)
{
    if (text.isEmpty()) {
        if (m_text)
            m_text->writeEmptyElement(name);
        else
            m_stream->writeEmptyElement(qualified(name));
        // An empty element needs no end call; one made here would close the parent instead.
        return;
    }
    writeStartElement(name);
    if (!text.contains(QLatin1Char('\r'))) {
        writeCharacters(text);
    } else {
        // A reader turns a literal CR (and CR LF) into LF; as a character
        // reference it survives, so texts such as log lines keep their
        // line endings.
        const QStringList parts = text.split(QLatin1Char('\r'));
        // A reference goes before every part but the first, so there is one for each CR. A text of
        // a single CR splits into two empty parts and yields just "&#13;".
        for (int i = 0; i < parts.size(); ++i) {
            if (i > 0) {
                if (m_text)
                    m_text->writeEntityReference(QLatin1String("#13"));
                else
                    m_stream->writeEntityReference(QStringLiteral("#13"));
            }
            if (!parts.at(i).isEmpty())
                writeCharacters(parts.at(i));
        }
    }
    writeEndElement();
}

void QIoXmlWriter::writeCharacters(const QString &text)
{
    if (m_text)
        m_text->writeCharacters(text);
    else
        m_stream->writeCharacters(text);
}

// Scalars have no entry elements, so the codec gets an empty entry name; the list methods below
// pass a real one.
void QIoXmlWriter::writeInt(QLatin1String name, qint32 value)
{
    QIoFieldCodec<qint32>::writeXml(*this, name, {}, value);
}

void QIoXmlWriter::writeLongLong(QLatin1String name, qint64 value)
{
    QIoFieldCodec<qint64>::writeXml(*this, name, {}, value);
}

void QIoXmlWriter::writeBool(QLatin1String name, bool value)
{
    QIoFieldCodec<bool>::writeXml(*this, name, {}, value);
}

void QIoXmlWriter::writeString(QLatin1String name, const QString &value)
{
    writeTextElement(name, value);
}

void QIoXmlWriter::writeHexBytes(QLatin1String name, const QByteArray &value)
{
    QIoFieldCodec<QByteArray>::writeXml(*this, name, {}, value);
}

void QIoXmlWriter::writeStringList(QLatin1String name, QLatin1String entry, const QStringList &list)
{
    QIoFieldCodec<QStringList>::writeXml(*this, name, entry, list);
}

void QIoXmlWriter::writeIntList(QLatin1String name, QLatin1String entry, const QList<qint32> &list)
{
    QIoFieldCodec<QList<qint32>>::writeXml(*this, name, entry, list);
}

void QIoXmlWriter::writeLongLongList(
    QLatin1String name, QLatin1String entry, const QList<qint64> &list)
{
    QIoFieldCodec<QList<qint64>>::writeXml(*this, name, entry, list);
}

void QIoXmlWriter::writeBoolList(QLatin1String name, QLatin1String entry, const QList<bool> &list)
{
    QIoFieldCodec<QList<bool>>::writeXml(*this, name, entry, list);
}

void QIoXmlWriter::writeByteArrayList(
    QLatin1String name, QLatin1String entry, const QList<QByteArray> &list)
{
    QIoFieldCodec<QList<QByteArray>>::writeXml(*this, name, entry, list);
}

namespace {

// The wrapper is written even for a count of 0. The count itself is not stored, so the reading
// side must know it.
template <class E>
void writeArray(QIoXmlWriter &w, QLatin1String name, QLatin1String entry, const E *array, int count)
{
    w.writeStartElement(name);
    for (int i = 0; i < count; ++i)
        QIoDetail::Entry<E>::writeXml(w, entry, array[i]);
    w.writeEndElement();
}

// Fails unless the wrapper holds exactly count entries. With one too few, readStartElement() meets
// the wrapper's end; with one too many, readEndElement() stops at the end of the extra entry,
// whose name differs from the wrapper's. Entries stored before a failure stay in the array.
template <class E>
bool readArray(QIoXmlReader &r, QLatin1String name, QLatin1String entry, E *array, int count)
{
    if (!r.readStartElement(name))
        return false;
    for (int i = 0; i < count; ++i) {
        if (!r.readStartElement(entry)
            || !QIoDetail::Entry<E>::readXmlAfterStart(r, entry, array[i]))
            return false;
    }
    return r.readEndElement(name);
}

} // namespace

void QIoXmlWriter::writeBoolArray(
    QLatin1String name, QLatin1String entry, const bool *array, int count)
{
    writeArray(*this, name, entry, array, count);
}

void QIoXmlWriter::writeStringArray(
    QLatin1String name, QLatin1String entry, const QString *array, int count)
{
    writeArray(*this, name, entry, array, count);
}

void QIoXmlWriter::writeLongLongArray(
    QLatin1String name, QLatin1String entry, const qint64 *array, int count)
{
    writeArray(*this, name, entry, array, count);
}

// ---------------------------------------------------------------------------
// QIoXmlReader

QIoXmlReader::QIoXmlReader(QXmlStreamReader &stream)
    : m_stream(stream)
{ }

// The raised error stays on the stream, so later reads fail too and readXmlText() reports failure
// whatever its callback returns. Returns false so that callers can return its result directly.
bool QIoXmlReader::refuseDocumentType()
{
    // A body never needs a document type; refusing it keeps entity
    // declarations (and their expansion) out of the reader altogether.
    m_stream.raiseError(QStringLiteral("Document type declarations are not accepted"));
    return false;
}

// The token it stops at is consumed even when the answer is false: an element with another name
// cannot be tried again under a second name. After a false result, isEndElement() tells whether
// the enclosing element simply ended, as at the end of a list.
bool QIoXmlReader::readStartElement(QLatin1String name)
{
    while (!m_stream.atEnd()) {
        switch (m_stream.readNext()) {
        case QXmlStreamReader::StartElement:
            return !m_stream.hasError() && m_stream.name() == name;
        case QXmlStreamReader::EndElement:
        case QXmlStreamReader::EndDocument:
        case QXmlStreamReader::Invalid:
            return false;
        case QXmlStreamReader::DTD:
            return refuseDocumentType();
        default:
            break; // text, comments, processing instructions, the document start
        }
    }
    return false;
}

bool QIoXmlReader::isEndElement(QLatin1String name) const
{
    return m_stream.tokenType() == QXmlStreamReader::EndElement && !m_stream.hasError()
        && m_stream.name() == name;
}

// Start elements are passed over as well, but the end of such a child then stops the search with a
// false result. Unknown children are therefore not skipped.
bool QIoXmlReader::readEndElement(QLatin1String name)
{
    while (!m_stream.atEnd()) {
        switch (m_stream.readNext()) {
        case QXmlStreamReader::EndElement:
            return !m_stream.hasError() && m_stream.name() == name;
        case QXmlStreamReader::EndDocument:
        case QXmlStreamReader::Invalid:
            return false;
        case QXmlStreamReader::DTD:
            return refuseDocumentType();
        default:
            break;
        }
    }
    return false;
}

bool QIoXmlReader::readElementText(QString &text)
{
    // Reading has to begin on a start element; on any other token this fails and leaves text
    // untouched.
    if (m_stream.tokenType() != QXmlStreamReader::StartElement)
        return false;
    // On success the stream stands on the element's end, so a readEndElement() for the same
    // element must not follow.
    text = m_stream.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement);
    return !m_stream.hasError();
}

// Always decimal, so "0x10" gives 0. An out-of-range number is not clamped: "2147483648" gives 0
// too.
qint32 QIoXmlReader::toInt(const QString &text)
{
    bool ok = false;
    const qint32 value = text.toInt(&ok, 10);
    return ok ? value : 0;
}

qint64 QIoXmlReader::toLongLong(const QString &text)
{
    bool ok = false;
    const qint64 value = text.toLongLong(&ok, 10);
    return ok ? value : 0;
}

// For " 0aFF 12" the word is "0aFF" and the result the two bytes 0A FF. Upper and lower case are
// both accepted, and fromHex() skips characters that are not hexadecimal digits.
QByteArray QIoXmlReader::toHexBytes(const QString &text)
{
    // The first blank-separated word; no word at all is an empty array.
    int begin = 0;
    while (begin < text.size() && text.at(begin).isSpace())
        ++begin;
    int end = begin;
    while (end < text.size() && !text.at(end).isSpace())
        ++end;
    return QByteArray::fromHex(text.midRef(begin, end - begin).toLatin1());
}

bool QIoXmlReader::readInt(QLatin1String name, qint32 &value)
{
    return QIoFieldCodec<qint32>::readXml(*this, name, {}, value);
}

bool QIoXmlReader::readLongLong(QLatin1String name, qint64 &value)
{
    return QIoFieldCodec<qint64>::readXml(*this, name, {}, value);
}

bool QIoXmlReader::readBool(QLatin1String name, bool &value)
{
    return QIoFieldCodec<bool>::readXml(*this, name, {}, value);
}

bool QIoXmlReader::readString(QLatin1String name, QString &value)
{
    return QIoFieldCodec<QString>::readXml(*this, name, {}, value);
}

bool QIoXmlReader::readHexBytes(QLatin1String name, QByteArray &value)
{
    return QIoFieldCodec<QByteArray>::readXml(*this, name, {}, value);
}

bool QIoXmlReader::readStringList(QLatin1String name, QLatin1String entry, QStringList &list)
{
    return QIoFieldCodec<QStringList>::readXml(*this, name, entry, list);
}

bool QIoXmlReader::readIntList(QLatin1String name, QLatin1String entry, QList<qint32> &list)
{
    return QIoFieldCodec<QList<qint32>>::readXml(*this, name, entry, list);
}

bool QIoXmlReader::readLongLongList(QLatin1String name, QLatin1String entry, QList<qint64> &list)
{
    return QIoFieldCodec<QList<qint64>>::readXml(*this, name, entry, list);
}

bool QIoXmlReader::readBoolList(QLatin1String name, QLatin1String entry, QList<bool> &list)
{
    return QIoFieldCodec<QList<bool>>::readXml(*this, name, entry, list);
}

bool QIoXmlReader::readByteArrayList(
    QLatin1String name, QLatin1String entry, QList<QByteArray> &list)
{
    return QIoFieldCodec<QList<QByteArray>>::readXml(*this, name, entry, list);
}

bool QIoXmlReader::readBoolArray(QLatin1String name, QLatin1String entry, bool *array, int count)
{
    return readArray(*this, name, entry, array, count);
}

bool QIoXmlReader::readStringArray(
    QLatin1String name, QLatin1String entry, QString *array, int count)
{
    return readArray(*this, name, entry, array, count);
}

bool QIoXmlReader::readLongLongArray(
    QLatin1String name, QLatin1String entry, qint64 *array, int count)
{
    return readArray(*this, name, entry, array, count);
}

// ---------------------------------------------------------------------------
// Whole-body helpers of the record engine

QString QIoDetail::writeXmlText(
    QIoXmlMode mode, void (*write)(QIoXmlWriter &, const void *), const void *record)
{
    QString text;
    QXmlStreamWriter stream(&text);
    QIoXmlWriter writer(stream, mode);
    write(writer, record);
    return text;
}

// The error check comes after the call, to catch a stream error the callback did not report. When
// the result is false, the record may already be partly filled.
bool QIoDetail::readXmlText(const QString &text, bool (*read)(QIoXmlReader &, void *), void *record)
{
    QXmlStreamReader stream(text);
    QIoXmlReader reader(stream);
    return read(reader, record) && !stream.hasError();
}
