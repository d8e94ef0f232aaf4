#pragma once

// XML form of message records over Qt's streaming XML classes.
//
// A record is one element named after its type (without the leading "Q"),
// each field a child element named after the field, in declaration order.
// Scalars are text elements (decimal integers, "true"/"false", the string,
// lower-case hexadecimal bytes); lists and arrays are a wrapper element holding
// one entry element per value.
//
// Both classes work on a stream owned by the caller (the writer also on a
// QIoXmlText) and are used by one thread at a time. Element names are ASCII literals and are passed
// plain: in namespace mode the writer adds the group prefix itself.

#include <QByteArray>
#include <QLatin1String>
#include <QString>
#include <QVarLengthArray>
#include <QtGlobal>

class QStringList;
class QXmlStreamReader;
class QXmlStreamWriter;
template <typename T> class QList;

enum class QIoXmlMode {
    Plain, // plain names, no declarations (HTTP API, test tool)
    Namespaced, // group prefix on every element, declarations on the root
};

// XML text written straight into UTF-8 bytes, byte for byte what
// QXmlStreamWriter writes without auto-formatting and namespaces, then
// encoded in UTF-8: start tags close lazily (a start tag followed by its end
// tag is written "<name/>"), text escapes "<", ">", "&" and the double quote.
// A text with a character that the stream writer treats otherwise (control
// characters, surrogates, U+FFFE, U+FFFF) is escaped by the stream writer
// itself. Costs no allocation per element once its buffer has grown.
class QIoXmlText
{
public:
    QIoXmlText();

    void writeStartElement(QLatin1String name);
    void writeEmptyElement(QLatin1String name);
    void writeEndElement();
    void writeCharacters(const QString &text);
    void writeEntityReference(QLatin1String name);

    // What was written so far, as it stands; the writer then starts again
    // empty, every element forgotten.
    QByteArray take();

private:
    void finishStartElement();
    void appendName(QLatin1String name);

    struct Tag
    {
        int at; // where the name is in m_text
        int size;
    };
    QByteArray m_text;
    QVarLengthArray<Tag, 16> m_tags;
    bool m_inStartElement = false;
    bool m_inEmptyElement = false;
};

class QIoXmlWriter
{
public:
    explicit QIoXmlWriter(QXmlStreamWriter &stream, QIoXmlMode mode = QIoXmlMode::Plain);
    // Plain names into UTF-8 text (see QIoXmlText).
    explicit QIoXmlWriter(QIoXmlText &text);

    bool isNamespaceMode() const { return m_mode == QIoXmlMode::Namespaced; }

    // The message group whose prefix the element names get in namespace mode.
    // Writing a record's root element sets it for the record's fields.
    QString group() const { return m_group; }
    void setGroup(const QString &group);

    // Starts the root element of a record of the group; in namespace mode it
    // carries the group prefix and the declarations xmlns:base, xmlns:common
    // and xmlns:<group>, in this order. The group stays set for the fields.
    void writeStartRoot(QLatin1String name, const QString &group);
    void writeStartElement(QLatin1String name);
    void writeEndElement();
    // A scalar or list entry: the element with the text (an element without
    // text when the text is empty).
    void writeTextElement(QLatin1String name, const QString &text);

    void writeInt(QLatin1String name, qint32 value);
    void writeLongLong(QLatin1String name, qint64 value);
    void writeBool(QLatin1String name, bool value);
    void writeString(QLatin1String name, const QString &value);
    void writeHexBytes(QLatin1String name, const QByteArray &value);

    void writeStringList(QLatin1String name, QLatin1String entry, const QStringList &list);
    void writeIntList(QLatin1String name, QLatin1String entry, const QList<qint32> &list);
    void writeLongLongList(QLatin1String name, QLatin1String entry, const QList<qint64> &list);
    void writeBoolList(QLatin1String name, QLatin1String entry, const QList<bool> &list);
    void writeByteArrayList(QLatin1String name, QLatin1String entry, const QList<QByteArray> &list);

    void writeBoolArray(QLatin1String name, QLatin1String entry, const bool *array, int count);
    void writeStringArray(QLatin1String name, QLatin1String entry, const QString *array, int count);
    void writeLongLongArray(
        QLatin1String name, QLatin1String entry, const qint64 *array, int count);

    // The maker's web address in front of "/wsdl/base", "/wsdl/common" and
    // "/wsdl/<group>". One value for the whole process; safe from any thread.
    static QString namespaceBase();
    static void setNamespaceBase(const QString &address);
    static QString defaultNamespaceBase();

private:
    QString qualified(QLatin1String name) const;
    void writeCharacters(const QString &text);

    QXmlStreamWriter *m_stream = nullptr; // one of the two
    QIoXmlText *m_text = nullptr;
    QIoXmlMode m_mode;
    QString m_group;
    QString m_prefix; // "<group>:" in namespace mode, else empty
};

class QIoXmlReader
{
public:
    // The stream must stand before the body's root element.
    explicit QIoXmlReader(QXmlStreamReader &stream);

    QXmlStreamReader &stream() const { return m_stream; }

    // Moves to the next start element inside the current element, passing over
    // text, comments and processing instructions. False when the current
    // element ends first, at the end of input, on a stream error, or when a
    // document type declaration is met (those are refused); true when the
    // element's local name is the name.
    bool readStartElement(QLatin1String name);
    // The current token is the end element of that local name; does not move.
    bool isEndElement(QLatin1String name) const;
    // Moves to the next end element; true when it closes the named element.
    bool readEndElement(QLatin1String name);
    // Reads the text of the current start element up to its end element; an
    // element inside it is a stream error.
    bool readElementText(QString &text);

    // Scalar fields: the start element, its text, its end element. A number
    // that does not convert reads as 0; a bool is true only for "true".
    bool readInt(QLatin1String name, qint32 &value);
    bool readLongLong(QLatin1String name, qint64 &value);
    bool readBool(QLatin1String name, bool &value);
    bool readString(QLatin1String name, QString &value);
    // Decodes the first blank-separated word; an element without text reads
    // as an empty array.
    bool readHexBytes(QLatin1String name, QByteArray &value);

    // Lists are emptied first and keep the entries read before a failure.
    bool readStringList(QLatin1String name, QLatin1String entry, QStringList &list);
    bool readIntList(QLatin1String name, QLatin1String entry, QList<qint32> &list);
    bool readLongLongList(QLatin1String name, QLatin1String entry, QList<qint64> &list);
    bool readBoolList(QLatin1String name, QLatin1String entry, QList<bool> &list);
    bool readByteArrayList(QLatin1String name, QLatin1String entry, QList<QByteArray> &list);

    // Fixed arrays need exactly count entries.
    bool readBoolArray(QLatin1String name, QLatin1String entry, bool *array, int count);
    bool readStringArray(QLatin1String name, QLatin1String entry, QString *array, int count);
    bool readLongLongArray(QLatin1String name, QLatin1String entry, qint64 *array, int count);

    // Text conversions of the scalar forms.
    static qint32 toInt(const QString &text);
    static qint64 toLongLong(const QString &text);
    static bool toBool(const QString &text) { return text == QLatin1String("true"); }
    static QByteArray toHexBytes(const QString &text);

private:
    bool refuseDocumentType();

    QXmlStreamReader &m_stream;
};
