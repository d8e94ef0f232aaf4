/*
 * Reads and writes strings, byte arrays and lists in the binary form of records, and works out
 * their sizes in advance. A string is a 32-bit count of UTF-16 units followed by little-endian
 * units; a byte array is a length and its bytes. Reader and writer each move a cursor through a
 * bounded buffer and return false when the data does not fit. Lists go through QIoFieldCodec, so
 * these methods share one layout with it.
 */
#include "framework/iobinary.h"

#include "framework/iofield.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// Passes on just the pointer and the size, so the array must stay alive and unchanged while it is
// read.
QIoBinaryReader::QIoBinaryReader(const QByteArray &body)
    : QIoBinaryReader(body.constData(), body.size())
{ }

bool QIoBinaryReader::readString(QString &value)
{
    qint32 count;
    if (!readInt(count))
        return false;
    // Sizes are checked in 64 bits: a count near 2^31 doubled must not wrap.
    const qint64 bytes = qint64(count) * 2;
    // The sign needs its own test: a count of -1 gives -2 bytes, which would pass both size
    // comparisons. On failure value keeps its old content.
    if (count < 0 || bytes > bodySize() || bytes > remaining())
        return false;
    if (count == 0) {
        value.clear();
        return true;
    }
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
    // An unshared string with enough room is overwritten in place, which saves an allocation when
    // one object is read into repeatedly.
    if (value.isDetached() && value.capacity() >= count) {
        value.resize(count);
        std::memcpy(value.data(), cursor, size_t(bytes));
    } else {
        // One block of the exact size, filled as it is made: resizing a
        // fresh string would first work out a growth reserve for it.
        value = QString(reinterpret_cast<const QChar *>(cursor), count);
    }
#else
    value.resize(count);
    ushort *units = reinterpret_cast<ushort *>(value.data());
    for (qint32 i = 0; i < count; ++i)
        units[i] = qFromLittleEndian<quint16>(cursor + 2 * i);
#endif
    cursor += bytes;
    return true;
}

bool QIoBinaryReader::readBytes(QByteArray &value)
{
    qint32 length;
    if (!readInt(length))
        return false;
    if (length < 0 || qint64(length) > remaining())
        return false;
    // Copies the bytes, so the result does not depend on the body afterwards.
    value = QByteArray(cursor, length);
    cursor += length;
    return true;
}

bool QIoBinaryReader::readStringList(QStringList &list)
{
    return QIoFieldCodec<QStringList>::read(*this, list);
}

bool QIoBinaryReader::readIntList(QList<qint32> &list)
{
    return QIoFieldCodec<QList<qint32>>::read(*this, list);
}

bool QIoBinaryReader::readLongLongList(QList<qint64> &list)
{
    return QIoFieldCodec<QList<qint64>>::read(*this, list);
}

bool QIoBinaryReader::readBoolList(QList<bool> &list)
{
    return QIoFieldCodec<QList<bool>>::read(*this, list);
}

bool QIoBinaryReader::readByteArrayList(QList<QByteArray> &list)
{
    return QIoFieldCodec<QList<QByteArray>>::read(*this, list);
}

// The array has no count of its own in the data, so both ends must agree on n. After a failure the
// earlier entries are already overwritten.
bool QIoBinaryReader::readStringArray(QString *array, int n)
{
    for (int i = 0; i < n; ++i) {
        if (!readString(array[i]))
            return false;
    }
    return true;
}

bool QIoBinaryWriter::writeString(const QString &value)
{
    const qint32 count = qint32(value.size());
    if (!writeInt(count))
        return false;
    const qint64 bytes = qint64(count) * 2;
    // By now the count is written, so after false the output ends in a count without its text and
    // has to be dropped.
    if (remaining() < bytes)
        return false;
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
    if (bytes > 0)
        std::memcpy(cursor, value.constData(), size_t(bytes));
#else
    const ushort *units = value.utf16();
    for (qint32 i = 0; i < count; ++i)
        qToLittleEndian<quint16>(units[i], cursor + 2 * i);
#endif
    cursor += bytes;
    return true;
}

bool QIoBinaryWriter::writeBytes(const QByteArray &value)
{
    if (!writeInt(qint32(value.size())))
        return false;
    return writeRaw(value.constData(), value.size());
}

bool QIoBinaryWriter::writeStringList(const QStringList &list)
{
    return QIoFieldCodec<QStringList>::write(*this, list);
}

bool QIoBinaryWriter::writeIntList(const QList<qint32> &list)
{
    return QIoFieldCodec<QList<qint32>>::write(*this, list);
}

bool QIoBinaryWriter::writeLongLongList(const QList<qint64> &list)
{
    return QIoFieldCodec<QList<qint64>>::write(*this, list);
}

bool QIoBinaryWriter::writeBoolList(const QList<bool> &list)
{
    return QIoFieldCodec<QList<bool>>::write(*this, list);
}

bool QIoBinaryWriter::writeByteArrayList(const QList<QByteArray> &list)
{
    return QIoFieldCodec<QList<QByteArray>>::write(*this, list);
}

bool QIoBinaryWriter::writeStringArray(const QString *array, int n)
{
    for (int i = 0; i < n; ++i) {
        if (!writeString(array[i]))
            return false;
    }
    return true;
}

qint64 binarySizeString(const QString &value)
{
    // Must match writeString: "abc" takes 4 + 2 * 3 = 10 bytes, an empty string 4.
    return 4 + 2 * qint64(value.size());
}

qint64 binarySizeBytes(const QByteArray &value)
{
    return 4 + qint64(value.size());
}

qint64 binarySizeStringList(const QStringList &list)
{
    return QIoFieldCodec<QStringList>::size(list);
}

qint64 binarySizeStringArray(const QString *array, int n)
{
    // Adds nothing for n, as writeStringArray stores no count: "a" and an empty string give 6 + 4
    // = 10.
    qint64 total = 0;
    for (int i = 0; i < n; ++i)
        total += binarySizeString(array[i]);
    return total;
}
