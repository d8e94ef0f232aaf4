#pragma once

// The field forms of the record engine: how one member of a record is sized,
// written and read in the binary and XML forms and compared. The form follows
// from the member's C++ type:
//
//   qint32, 32-bit enums      int32           4 bytes; decimal text
//   qint64                    int64           8 bytes; decimal text
//   bool                      bool            1 byte (0/1, non-zero reads true); "true"/"false"
//   quint8                    byte            1 byte; decimal text
//   QString                   string          int32 unit count + UTF-16LE units; the text
//   QByteArray                bytes           int32 length + bytes; lower-case hex text
//   QList/QVector/std::vector of a scalar or a record, QStringList
//                             list            int32 count + entries; wrapper with one entry
//                                             element ("item" unless the description names
//                                             another) per value
//   E[N], std::array<E, N>    fixed array     N entries in place, no count; wrapper with
//                                             exactly N entries (bool[672] is the
//                                             scheduler's flag block, quint8[N] a byte block)
//   a described record        nested record   its fields in place; an element holding them
//
// A member type outside this table does not compile. A field whose form is
// irregular names its own codec in the description (see Q_IO_CUSTOM in
// iorecord.h); such a codec has the static members of QIoFieldCodec below and
// usually derives from the regular codec of its type, hiding what differs.

#include "framework/iobinary.h"
#include "framework/ioxml.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVector>

#include <array>
#include <type_traits>
#include <vector>

// The codec of a record; defined in iorecord.h. Irregular records specialise it.
template <class T> struct QIoCodec;

namespace QIoDetail {

template <class T> struct AlwaysFalse : std::false_type
{
};

// True when T has a record description (Q_IO_RECORD, found by argument-
// dependent lookup in T's namespace).
template <class T, class = void> struct HasDescription : std::false_type
{
};
template <class T>
struct HasDescription<T, std::void_t<decltype(qIoDescription(static_cast<const T *>(nullptr)))>>
    : std::true_type
{
};

} // namespace QIoDetail

template <class T> constexpr bool kQIoIsRecord = QIoDetail::HasDescription<T>::value;

// ---------------------------------------------------------------------------
// Scalars: the forms that stand alone as a text element or a list entry.

template <class E, class = void> struct QIoScalar
{
    static constexpr bool kDefined = false;
};

template <> struct QIoScalar<qint32>
{
    static constexpr bool kDefined = true;
    static constexpr qint64 kMinSize = 4;
    static qint64 size(qint32) { return 4; }
    static bool write(QIoBinaryWriter &w, qint32 v) { return w.writeInt(v); }
    static bool read(QIoBinaryReader &r, qint32 &v) { return r.readInt(v); }
    static QString toText(qint32 v) { return QString::number(v); }
    static void fromText(const QString &t, qint32 &v) { v = QIoXmlReader::toInt(t); }
};

template <> struct QIoScalar<qint64>
{
    static constexpr bool kDefined = true;
    static constexpr qint64 kMinSize = 8;
    static qint64 size(qint64) { return 8; }
    static bool write(QIoBinaryWriter &w, qint64 v) { return w.writeLongLong(v); }
    static bool read(QIoBinaryReader &r, qint64 &v) { return r.readLongLong(v); }
    static QString toText(qint64 v) { return QString::number(v); }
    static void fromText(const QString &t, qint64 &v) { v = QIoXmlReader::toLongLong(t); }
};

template <> struct QIoScalar<bool>
{
    static constexpr bool kDefined = true;
    static constexpr qint64 kMinSize = 1;
    static qint64 size(bool) { return 1; }
    static bool write(QIoBinaryWriter &w, bool v) { return w.writeBool(v); }
    static bool read(QIoBinaryReader &r, bool &v) { return r.readBool(v); }
    static QString toText(bool v) { return v ? QStringLiteral("true") : QStringLiteral("false"); }
    static void fromText(const QString &t, bool &v) { v = QIoXmlReader::toBool(t); }
};

template <> struct QIoScalar<quint8>
{
    static constexpr bool kDefined = true;
    static constexpr qint64 kMinSize = 1;
    static qint64 size(quint8) { return 1; }
    static bool write(QIoBinaryWriter &w, quint8 v) { return w.writeByte(v); }
    static bool read(QIoBinaryReader &r, quint8 &v) { return r.readByte(v); }
    static QString toText(quint8 v) { return QString::number(v); }
    static void fromText(const QString &t, quint8 &v)
    {
        const qint32 n = QIoXmlReader::toInt(t);
        v = (n >= 0 && n <= 255) ? quint8(n) : 0;
    }
};

template <> struct QIoScalar<QString>
{
    static constexpr bool kDefined = true;
    static constexpr qint64 kMinSize = 4;
    static qint64 size(const QString &v) { return binarySizeString(v); }
    static bool write(QIoBinaryWriter &w, const QString &v) { return w.writeString(v); }
    static bool read(QIoBinaryReader &r, QString &v) { return r.readString(v); }
    static QString toText(const QString &v) { return v; }
    static void fromText(const QString &t, QString &v) { v = t; }
};

template <> struct QIoScalar<QByteArray>
{
    static constexpr bool kDefined = true;
    static constexpr qint64 kMinSize = 4;
    static qint64 size(const QByteArray &v) { return binarySizeBytes(v); }
    static bool write(QIoBinaryWriter &w, const QByteArray &v) { return w.writeBytes(v); }
    static bool read(QIoBinaryReader &r, QByteArray &v) { return r.readBytes(v); }
    static QString toText(const QByteArray &v) { return QString::fromLatin1(v.toHex()); }
    static void fromText(const QString &t, QByteArray &v) { v = QIoXmlReader::toHexBytes(t); }
};

// Enumerations travel as int32.
template <class E> struct QIoScalar<E, std::enable_if_t<std::is_enum_v<E> && sizeof(E) == 4>>
{
    static constexpr bool kDefined = true;
    static constexpr qint64 kMinSize = 4;
    static qint64 size(E) { return 4; }
    static bool write(QIoBinaryWriter &w, E v) { return w.writeInt(qint32(v)); }
    static bool read(QIoBinaryReader &r, E &v)
    {
        qint32 n;
        if (!r.readInt(n))
            return false;
        v = E(n);
        return true;
    }
    static QString toText(E v) { return QString::number(qint32(v)); }
    static void fromText(const QString &t, E &v) { v = E(QIoXmlReader::toInt(t)); }
};

namespace QIoDetail {

// One entry of a list or array: a scalar (an entry element with its text) or
// a record (an entry element holding the record's fields).
template <class E, class = void> struct Entry
{
    static_assert(AlwaysFalse<E>::value,
        "list and array entries must be a scalar form or a described record");
};

template <class E> struct Entry<E, std::enable_if_t<QIoScalar<E>::kDefined>>
{
    using S = QIoScalar<E>;
    static constexpr qint64 kMinSize = S::kMinSize;
    static qint64 size(const E &e) { return S::size(e); }
    static bool write(QIoBinaryWriter &w, const E &e) { return S::write(w, e); }
    static bool read(QIoBinaryReader &r, E &e) { return S::read(r, e); }
    static void writeXml(QIoXmlWriter &w, QLatin1String entry, const E &e)
    {
        w.writeTextElement(entry, S::toText(e));
    }
    // The entry's start element has been read.
    static bool readXmlAfterStart(QIoXmlReader &r, QLatin1String entry, E &e)
    {
        QString text;
        if (!r.readElementText(text) || !r.isEndElement(entry))
            return false;
        S::fromText(text, e);
        return true;
    }
    static bool equal(const E &a, const E &b) { return a == b; }
};

template <class E> struct Entry<E, std::enable_if_t<kQIoIsRecord<E>>>
{
    static constexpr qint64 kMinSize = QIoCodec<E>::kMinSize;
    static qint64 size(const E &e) { return QIoCodec<E>::size(e); }
    static bool write(QIoBinaryWriter &w, const E &e) { return QIoCodec<E>::write(w, e); }
    static bool read(QIoBinaryReader &r, E &e) { return QIoCodec<E>::read(r, e); }
    static void writeXml(QIoXmlWriter &w, QLatin1String entry, const E &e)
    {
        QIoCodec<E>::writeXml(w, entry, e);
    }
    static bool readXmlAfterStart(QIoXmlReader &r, QLatin1String entry, E &e)
    {
        return QIoCodec<E>::readXmlFields(r, e) && r.readEndElement(entry);
    }
    static bool equal(const E &a, const E &b) { return QIoCodec<E>::equal(a, b); }
};

} // namespace QIoDetail

// ---------------------------------------------------------------------------
// Field codecs. Every codec has these static members:
//   kMinSize                      the smallest binary size of the field
//   size(v), write(w, v), read(r, v)
//   writeXml(w, name, entry, v), readXml(r, name, entry, v)
//   equal(a, b)

template <class M, class = void> struct QIoFieldCodec
{
    static_assert(QIoDetail::AlwaysFalse<M>::value,
        "this member type is no field form of the record engine (see iofield.h)");
};

template <class M> struct QIoFieldCodec<M, std::enable_if_t<QIoScalar<M>::kDefined>>
{
    using S = QIoScalar<M>;
    static constexpr qint64 kMinSize = S::kMinSize;
    static qint64 size(const M &v) { return S::size(v); }
    static bool write(QIoBinaryWriter &w, const M &v) { return S::write(w, v); }
    static bool read(QIoBinaryReader &r, M &v) { return S::read(r, v); }
    static void writeXml(QIoXmlWriter &w, QLatin1String name, QLatin1String, const M &v)
    {
        w.writeTextElement(name, S::toText(v));
    }
    static bool readXml(QIoXmlReader &r, QLatin1String name, QLatin1String, M &v)
    {
        QString text;
        if (!r.readStartElement(name) || !r.readElementText(text) || !r.isEndElement(name))
            return false;
        S::fromText(text, v);
        return true;
    }
    static bool equal(const M &a, const M &b) { return a == b; }
};

// A nested record.
template <class M> struct QIoFieldCodec<M, std::enable_if_t<kQIoIsRecord<M>>>
{
    static constexpr qint64 kMinSize = QIoCodec<M>::kMinSize;
    static qint64 size(const M &v) { return QIoCodec<M>::size(v); }
    static bool write(QIoBinaryWriter &w, const M &v) { return QIoCodec<M>::write(w, v); }
    static bool read(QIoBinaryReader &r, M &v) { return QIoCodec<M>::read(r, v); }
    static void writeXml(QIoXmlWriter &w, QLatin1String name, QLatin1String, const M &v)
    {
        QIoCodec<M>::writeXml(w, name, v);
    }
    static bool readXml(QIoXmlReader &r, QLatin1String name, QLatin1String, M &v)
    {
        return QIoCodec<M>::readXml(r, name, v);
    }
    static bool equal(const M &a, const M &b) { return QIoCodec<M>::equal(a, b); }
};

// A list: int32 count, then the entries; in XML a wrapper of entry elements.
template <class C, class E> struct QIoListCodec
{
    using En = QIoDetail::Entry<E>;
    static constexpr qint64 kMinSize = 4;

    static qint64 size(const C &list)
    {
        qint64 total = 4;
        for (const E &e : list)
            total += En::size(e);
        return total;
    }
    static bool write(QIoBinaryWriter &w, const C &list)
    {
        if (!w.writeInt(qint32(list.size())))
            return false;
        for (const E &e : list) {
            if (!En::write(w, e))
                return false;
        }
        return true;
    }
    static bool read(QIoBinaryReader &r, C &list)
    {
        qint32 count;
        if (!r.readInt(count))
            return false;
        list.clear();
        if (count <= 0)
            return true;
        if constexpr (En::kMinSize == 0) {
            // Entries without fields take no bytes: a count the remaining
            // body could not even hold at one byte per entry is refused
            // instead of appending that many empty entries.
            if (qint64(count) > r.remaining())
                return false;
        } else {
            // Reserve only what the remaining bytes can back.
            list.reserve(int(qMin<qint64>(count, r.remaining() / En::kMinSize)));
        }
        for (qint32 i = 0; i < count; ++i) {
            E e {};
            if (!En::read(r, e))
                return false;
            list.push_back(std::move(e));
        }
        return true;
    }
    static void writeXml(QIoXmlWriter &w, QLatin1String name, QLatin1String entry, const C &list)
    {
        w.writeStartElement(name);
        for (const E &e : list)
            En::writeXml(w, entry, e);
        w.writeEndElement();
    }
    static bool readXml(QIoXmlReader &r, QLatin1String name, QLatin1String entry, C &list)
    {
        if (!r.readStartElement(name))
            return false;
        list.clear();
        while (r.readStartElement(entry)) {
            E e {};
            if (!En::readXmlAfterStart(r, entry, e))
                return false;
            list.push_back(std::move(e));
        }
        // Stopped either at the list's end (success) or at an element of
        // another name, a stream error or a refused construct (failure).
        return r.isEndElement(name);
    }
    static bool equal(const C &a, const C &b)
    {
        if (a.size() != b.size())
            return false;
        auto ib = b.begin();
        for (auto ia = a.begin(); ia != a.end(); ++ia, ++ib) {
            if (!En::equal(*ia, *ib))
                return false;
        }
        return true;
    }
};

template <class E> struct QIoFieldCodec<QList<E>> : QIoListCodec<QList<E>, E>
{
};
template <class E> struct QIoFieldCodec<QVector<E>> : QIoListCodec<QVector<E>, E>
{
};
template <class E> struct QIoFieldCodec<std::vector<E>> : QIoListCodec<std::vector<E>, E>
{
};
template <> struct QIoFieldCodec<QStringList> : QIoListCodec<QStringList, QString>
{
};

// A fixed array: n entries in place; in XML a wrapper of exactly n entries.
template <class E, int N> struct QIoArrayCodec
{
    static_assert(N > 0, "a fixed array needs at least one entry");
    using En = QIoDetail::Entry<E>;
    static constexpr qint64 kMinSize = N * En::kMinSize;

    static qint64 size(const E *a)
    {
        if constexpr (QIoScalar<E>::kDefined
            && !std::is_same_v<E, QString> && !std::is_same_v<E, QByteArray>) {
            return N * En::kMinSize;
        } else {
            qint64 total = 0;
            for (int i = 0; i < N; ++i)
                total += En::size(a[i]);
            return total;
        }
    }
    static bool write(QIoBinaryWriter &w, const E *a)
    {
        if constexpr (std::is_same_v<E, quint8>)
            return w.writeRaw(a, N);
        for (int i = 0; i < N; ++i) {
            if (!En::write(w, a[i]))
                return false;
        }
        return true;
    }
    static bool read(QIoBinaryReader &r, E *a)
    {
        if constexpr (std::is_same_v<E, quint8>)
            return r.readRaw(a, N);
        for (int i = 0; i < N; ++i) {
            if (!En::read(r, a[i]))
                return false;
        }
        return true;
    }
    static void writeXml(QIoXmlWriter &w, QLatin1String name, QLatin1String entry, const E *a)
    {
        w.writeStartElement(name);
        for (int i = 0; i < N; ++i)
            En::writeXml(w, entry, a[i]);
        w.writeEndElement();
    }
    static bool readXml(QIoXmlReader &r, QLatin1String name, QLatin1String entry, E *a)
    {
        if (!r.readStartElement(name))
            return false;
        for (int i = 0; i < N; ++i) {
            if (!r.readStartElement(entry) || !En::readXmlAfterStart(r, entry, a[i]))
                return false;
        }
        // One entry too many makes this meet that entry's end first.
        return r.readEndElement(name);
    }
    static bool equal(const E *a, const E *b)
    {
        for (int i = 0; i < N; ++i) {
            if (!En::equal(a[i], b[i]))
                return false;
        }
        return true;
    }
};

template <class E, int N> struct QIoCArrayCodec
{
    using A = QIoArrayCodec<E, N>;
    static constexpr qint64 kMinSize = A::kMinSize;
    using M = E[N];
    static qint64 size(const M &v) { return A::size(v); }
    static bool write(QIoBinaryWriter &w, const M &v) { return A::write(w, v); }
    static bool read(QIoBinaryReader &r, M &v) { return A::read(r, v); }
    static void writeXml(QIoXmlWriter &w, QLatin1String n, QLatin1String e, const M &v)
    {
        A::writeXml(w, n, e, v);
    }
    static bool readXml(QIoXmlReader &r, QLatin1String n, QLatin1String e, M &v)
    {
        return A::readXml(r, n, e, v);
    }
    static bool equal(const M &a, const M &b) { return A::equal(a, b); }
};

template <class E, std::size_t N> struct QIoFieldCodec<E[N]> : QIoCArrayCodec<E, int(N)>
{
};

template <class E, std::size_t N> struct QIoFieldCodec<std::array<E, N>>
{
    using A = QIoArrayCodec<E, int(N)>;
    using M = std::array<E, N>;
    static constexpr qint64 kMinSize = A::kMinSize;
    static qint64 size(const M &v) { return A::size(v.data()); }
    static bool write(QIoBinaryWriter &w, const M &v) { return A::write(w, v.data()); }
    static bool read(QIoBinaryReader &r, M &v) { return A::read(r, v.data()); }
    static void writeXml(QIoXmlWriter &w, QLatin1String n, QLatin1String e, const M &v)
    {
        A::writeXml(w, n, e, v.data());
    }
    static bool readXml(QIoXmlReader &r, QLatin1String n, QLatin1String e, M &v)
    {
        return A::readXml(r, n, e, v.data());
    }
    static bool equal(const M &a, const M &b) { return A::equal(a.data(), b.data()); }
};
