#pragma once

// The record engine. A message record is a plain struct with default member
// initialisers (its defaults) and one ordered field description, written once
// next to it, in the same namespace:
//
//     struct QNetBlockedUser
//     {
//         QString login;
//         QString address;
//         qint64 blockEndTime = 0;
//     };
//     Q_IO_RECORD(QNetBlockedUser, "cmd_server_messages",
//                 Q_IO_FIELD(login), Q_IO_FIELD(address), Q_IO_FIELD(blockEndTime))
//
//     struct QNetGetBlockedUsersReq {};
//     Q_IO_EMPTY_RECORD(QNetGetBlockedUsersReq, "cmd_server_messages")
//
// The order of the description is the binary order and the XML order. From it
// the engine derives binary size, binary write and read, XML write (plain and
// namespace mode) and read, clearing and equality; the form of each field
// follows from its member type (table in iofield.h). Every member belongs in
// the description: members left out are neither encoded nor compared.
//
// Field options:
//   Q_IO_FIELD(member)                      element named after the member
//   Q_IO_FIELD(member).named("delete")      another element name
//   Q_IO_FIELD(list).item("entry")          another entry element name (default "item")
//   Q_IO_CUSTOM(member, Codec)              an irregular field with its own codec
// Record options:
//   Q_IO_RECORD_AS(Type, "Element", "group", ...)   a root element name that is not
//                                                   the type name without "Q"
//   template <> struct QIoCodec<Type> : QIoRecordCodec<Type> { ... };
//       replaces single operations of an irregular record (the engine calls every
//       operation through QIoCodec<Type>, so a hidden function takes effect
//       everywhere, nested and in lists included).
//
// Reading follows the lenient rules of the wire: binary reads stop at the
// first field that does not fit, bytes after the last field are ignored;
// XML reads compare local names, so either mode reads back.

#include "framework/iofield.h"

#include <tuple>
#include <utility>

namespace QIoDetail {

// A name from a string literal; kept as pointer and length so no strlen runs.
struct Name
{
    const char *data;
    int size;
    template <std::size_t N>
    constexpr Name(const char (&text)[N])
        : data(text)
        , size(int(N) - 1)
    { }
    constexpr Name(const char *text, int length)
        : data(text)
        , size(length)
    { }
    QLatin1String latin1() const { return QLatin1String(data, size); }
};

// "QNetLoginStatus" gives "NetLoginStatus"; a namespace qualification is dropped.
constexpr Name typeNameOf(const char *text, int length)
{
    int begin = 0;
    for (int i = 0; i < length; ++i) {
        if (text[i] == ':')
            begin = i + 1;
    }
    if (begin < length && text[begin] == 'Q')
        ++begin;
    return Name(text + begin, length - begin);
}

template <class T, class M, class C> struct Field
{
    using Record = T;
    using Member = M;
    using Codec = C;

    Name name;
    M T::*member;
    Name entry;

    constexpr Field named(Name elementName) const { return {elementName, member, entry}; }
    constexpr Field item(Name entryName) const { return {name, member, entryName}; }
};

template <class T, class M>
constexpr Field<T, M, QIoFieldCodec<M>> makeField(Name name, M T::*member)
{
    return {name, member, Name("item")};
}

template <class C, class T, class M>
constexpr Field<T, M, C> makeCustomField(Name name, M T::*member)
{
    return {name, member, Name("item")};
}

template <class T, class... F> struct Record
{
    Name typeName;
    Name group;
    std::tuple<F...> fields;
};

template <class T, class... F>
constexpr Record<T, F...> makeRecord(Name typeName, Name group, F... fields)
{
    return {typeName, group, std::tuple<F...>(fields...)};
}

template <class Tuple> struct MinSize;
template <class... F> struct MinSize<std::tuple<F...>>
{
    static constexpr qint64 value = (qint64(0) + ... + F::Codec::kMinSize);
};

template <class F, class T> auto &memberOf(const F &field, T &record)
{
    return record.*(field.member);
}

// Text helpers behind qIoToXml / qIoFromXml (kept out of this header's includes).
QString writeXmlText(
    QIoXmlMode mode, void (*write)(QIoXmlWriter &, const void *), const void *record);
bool readXmlText(const QString &text, bool (*read)(QIoXmlReader &, void *), void *record);

} // namespace QIoDetail

#define Q_IO_RECORD_AS(Type, Element, Group, ...)                                                  \
    constexpr auto qIoDescription(const Type *)                                                    \
    {                                                                                              \
        using QIoSelf = Type;                                                                      \
        return ::QIoDetail::makeRecord<Type>(                                                      \
            ::QIoDetail::Name(Element), ::QIoDetail::Name(Group), __VA_ARGS__);                    \
    }

#define Q_IO_RECORD(Type, Group, ...)                                                              \
    constexpr auto qIoDescription(const Type *)                                                    \
    {                                                                                              \
        using QIoSelf = Type;                                                                      \
        return ::QIoDetail::makeRecord<Type>(                                                      \
            ::QIoDetail::typeNameOf(#Type, int(sizeof(#Type)) - 1), ::QIoDetail::Name(Group),      \
            __VA_ARGS__);                                                                          \
    }

#define Q_IO_EMPTY_RECORD(Type, Group)                                                             \
    constexpr auto qIoDescription(const Type *)                                                    \
    {                                                                                              \
        return ::QIoDetail::makeRecord<Type>(                                                      \
            ::QIoDetail::typeNameOf(#Type, int(sizeof(#Type)) - 1), ::QIoDetail::Name(Group));     \
    }

#define Q_IO_FIELD(member) ::QIoDetail::makeField(::QIoDetail::Name(#member), &QIoSelf::member)
#define Q_IO_CUSTOM(member, Codec)                                                                 \
    ::QIoDetail::makeCustomField<Codec>(::QIoDetail::Name(#member), &QIoSelf::member)

// The engine's implementation of every record operation. Operations that use
// others call them through QIoCodec<T>, so an override of one of them is seen.
template <class T> struct QIoRecordCodec
{
    static_assert(kQIoIsRecord<T>, "the record has no Q_IO_RECORD description in its namespace");

    static constexpr auto kDescription = qIoDescription(static_cast<const T *>(nullptr));
    static constexpr qint64 kMinSize
        = QIoDetail::MinSize<std::decay_t<decltype(kDescription.fields)>>::value;

    static QLatin1String typeName() { return kDescription.typeName.latin1(); }
    static QLatin1String group() { return kDescription.group.latin1(); }

    static qint64 size(const T &record)
    {
        return std::apply(
            [&](const auto &...f) {
                return (qint64(0) + ...
                    + std::decay_t<decltype(f)>::Codec::size(QIoDetail::memberOf(f, record)));
            },
            kDescription.fields);
    }

    static bool write(QIoBinaryWriter &writer, const T &record)
    {
        return std::apply(
            [&](const auto &...f) {
                return (true && ...
                    && std::decay_t<decltype(f)>::Codec::write(
                        writer, QIoDetail::memberOf(f, record)));
            },
            kDescription.fields);
    }

    static bool read(QIoBinaryReader &reader, T &record)
    {
        return std::apply(
            [&](const auto &...f) {
                return (true && ...
                    && std::decay_t<decltype(f)>::Codec::read(
                        reader, QIoDetail::memberOf(f, record)));
            },
            kDescription.fields);
    }

    // The fields as child elements of the current element.
    static void writeXmlFields(QIoXmlWriter &writer, const T &record)
    {
        std::apply(
            [&](const auto &...f) {
                (std::decay_t<decltype(f)>::Codec::writeXml(
                     writer, f.name.latin1(), f.entry.latin1(), QIoDetail::memberOf(f, record)),
                    ...);
            },
            kDescription.fields);
    }

    static bool readXmlFields(QIoXmlReader &reader, T &record)
    {
        return std::apply(
            [&](const auto &...f) {
                return (true && ...
                    && std::decay_t<decltype(f)>::Codec::readXml(
                        reader, f.name.latin1(), f.entry.latin1(), QIoDetail::memberOf(f, record)));
            },
            kDescription.fields);
    }

    // The record as an element of the given name (a nested record or an entry).
    static void writeXml(QIoXmlWriter &writer, QLatin1String name, const T &record)
    {
        writer.writeStartElement(name);
        QIoCodec<T>::writeXmlFields(writer, record);
        writer.writeEndElement();
    }

    static bool readXml(QIoXmlReader &reader, QLatin1String name, T &record)
    {
        return reader.readStartElement(name) && QIoCodec<T>::readXmlFields(reader, record)
            && reader.readEndElement(name);
    }

    // The record as the root element of a body.
    static void writeXmlRoot(QIoXmlWriter &writer, const T &record)
    {
        writer.writeStartRoot(QIoCodec<T>::typeName(), QString(QIoCodec<T>::group()));
        QIoCodec<T>::writeXmlFields(writer, record);
        writer.writeEndElement();
    }

    static bool readXmlRoot(QIoXmlReader &reader, T &record)
    {
        return QIoCodec<T>::readXml(reader, QIoCodec<T>::typeName(), record);
    }

    static void clear(T &record) { record = T {}; }

    static bool equal(const T &a, const T &b)
    {
        return std::apply(
            [&](const auto &...f) {
                return (true && ...
                    && std::decay_t<decltype(f)>::Codec::equal(
                        QIoDetail::memberOf(f, a), QIoDetail::memberOf(f, b)));
            },
            kDescription.fields);
    }
};

template <class T> struct QIoCodec : QIoRecordCodec<T>
{
};

// Entry points for the command and message templates and every other caller.

// Exact size of the binary form.
template <class T> qint64 qIoBinarySize(const T &record)
{
    return QIoCodec<T>::size(record);
}
template <class T> bool qIoWrite(QIoBinaryWriter &writer, const T &record)
{
    return QIoCodec<T>::write(writer, record);
}
template <class T> bool qIoRead(QIoBinaryReader &reader, T &record)
{
    return QIoCodec<T>::read(reader, record);
}
// The root element named after the record type (prefixed and with the
// namespace declarations in namespace mode).
template <class T> void qIoWriteXml(QIoXmlWriter &writer, const T &record)
{
    QIoCodec<T>::writeXmlRoot(writer, record);
}
template <class T> bool qIoReadXml(QIoXmlReader &reader, T &record)
{
    return QIoCodec<T>::readXmlRoot(reader, record);
}
// Restores the defaults of a new record.
template <class T> void qIoClear(T &record)
{
    QIoCodec<T>::clear(record);
}
template <class T> bool qIoEqual(const T &a, const T &b)
{
    return QIoCodec<T>::equal(a, b);
}

// Whole bodies, for callers that hold no buffer of their own.
template <class T> QByteArray qIoToBinary(const T &record)
{
    QByteArray body(int(qIoBinarySize(record)), Qt::Uninitialized);
    QIoBinaryWriter writer(body.data(), body.size());
    const bool written = qIoWrite(writer, record);
    Q_ASSERT(written && writer.remaining() == 0);
    Q_UNUSED(written);
    return body;
}

template <class T> bool qIoFromBinary(const QByteArray &body, T &record)
{
    QIoBinaryReader reader(body.constData(), body.size());
    return qIoRead(reader, record);
}

template <class T> QString qIoToXml(const T &record, QIoXmlMode mode = QIoXmlMode::Plain)
{
    return QIoDetail::writeXmlText(
        mode, [](QIoXmlWriter &w, const void *r) { qIoWriteXml(w, *static_cast<const T *>(r)); },
        &record);
}

template <class T> bool qIoFromXml(const QString &text, T &record)
{
    return QIoDetail::readXmlText(
        text, [](QIoXmlReader &r, void *rec) { return qIoReadXml(r, *static_cast<T *>(rec)); },
        &record);
}
