#pragma once

// Compact binary form of message records: fields one after another, all
// integers little-endian, no tags, no alignment, no padding.
//
// QIoBinaryReader and QIoBinaryWriter are plain records over a buffer that the
// caller owns and keeps alive while they are used: start is the first byte of
// the body, cursor the next byte to read or write, end one past the last byte.
// They own nothing, are used by one thread at a time and live for one body.
//
// Every operation returns true when the field was read or written and the
// cursor moved past it. A shortfall returns false; nothing is thrown or logged.
// After a failure the cursor stays where the failing primitive stopped and the
// caller abandons the body. No count or length from the wire makes the reader
// allocate more than the bytes that back it.

#include <QtEndian>
#include <QtGlobal>

#include <cstring>

class QByteArray;
class QString;
class QStringList;
template <typename T> class QList;

class QIoBinaryReader
{
public:
    const char *start = nullptr;
    const char *cursor = nullptr;
    const char *end = nullptr;

    QIoBinaryReader() = default;
    QIoBinaryReader(const char *data, qint64 size)
        : start(data)
        , cursor(data)
        , end(data + size)
    { }
    explicit QIoBinaryReader(const QByteArray &body);

    qint64 remaining() const { return end - cursor; }
    qint64 bodySize() const { return end - start; }

    bool readInt(qint32 &value) { return readFixed(value); }
    bool readLongLong(qint64 &value) { return readFixed(value); }
    bool readByte(quint8 &value) { return readFixed(value); }
    // Any non-zero byte reads as true.
    bool readBool(bool &value)
    {
        quint8 byte;
        if (!readFixed(byte))
            return false;
        value = byte != 0;
        return true;
    }
    // Copies n bytes from the cursor; false (cursor unchanged) when fewer are left.
    bool readRaw(void *destination, qint64 n)
    {
        if (n < 0 || remaining() < n)
            return false;
        if (n > 0)
            std::memcpy(destination, cursor, size_t(n));
        cursor += n;
        return true;
    }

    bool readString(QString &value);
    bool readBytes(QByteArray &value);

    // Lists: fewer than 4 bytes for the count leaves the list untouched;
    // otherwise the list is emptied and filled one complete entry at a time. A
    // count of 0 or less gives an empty list.
    bool readStringList(QStringList &list);
    bool readIntList(QList<qint32> &list);
    bool readLongLongList(QList<qint64> &list);
    bool readBoolList(QList<bool> &list);
    bool readByteArrayList(QList<QByteArray> &list);
    // n strings in place, without a count.
    bool readStringArray(QString *array, int n);

private:
    template <typename T> bool readFixed(T &value)
    {
        if (remaining() < qint64(sizeof(T)))
            return false;
        value = qFromLittleEndian<T>(cursor);
        cursor += sizeof(T);
        return true;
    }
};

class QIoBinaryWriter
{
public:
    char *start = nullptr;
    char *cursor = nullptr;
    char *end = nullptr;

    QIoBinaryWriter() = default;
    QIoBinaryWriter(char *data, qint64 size)
        : start(data)
        , cursor(data)
        , end(data + size)
    { }

    qint64 remaining() const { return end - cursor; }
    qint64 written() const { return cursor - start; }

    bool writeInt(qint32 value) { return writeFixed(value); }
    bool writeLongLong(qint64 value) { return writeFixed(value); }
    bool writeByte(quint8 value) { return writeFixed(value); }
    bool writeBool(bool value) { return writeFixed(quint8(value ? 1 : 0)); }
    bool writeRaw(const void *source, qint64 n)
    {
        if (n < 0 || remaining() < n)
            return false;
        if (n > 0)
            std::memcpy(cursor, source, size_t(n));
        cursor += n;
        return true;
    }

    // The count is written first; when the units or bytes do not fit after it
    // the call fails with the count written.
    bool writeString(const QString &value);
    bool writeBytes(const QByteArray &value);

    bool writeStringList(const QStringList &list);
    bool writeIntList(const QList<qint32> &list);
    bool writeLongLongList(const QList<qint64> &list);
    bool writeBoolList(const QList<bool> &list);
    bool writeByteArrayList(const QList<QByteArray> &list);
    bool writeStringArray(const QString *array, int n);

private:
    template <typename T> bool writeFixed(T value)
    {
        if (remaining() < qint64(sizeof(T)))
            return false;
        qToLittleEndian<T>(value, cursor);
        cursor += sizeof(T);
        return true;
    }
};

// Sizes of the binary forms; they never fail and need only lengths.
qint64 binarySizeString(const QString &value);
qint64 binarySizeBytes(const QByteArray &value);
qint64 binarySizeStringList(const QStringList &list);
qint64 binarySizeStringArray(const QString *array, int n);
