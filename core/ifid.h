#pragma once

#include <QtGlobal>

#include <cstring>
#include <functional>

class QByteArray;
class QString;

// A 128-bit interface id in GUID layout. Its memory image is the usual
// 16-byte GUID image (data1..data3 little-endian, then data4), which is also
// the form that travels on the wire. Ids are only compared for equality, as
// two 64-bit halves; no ordering is defined on them.
struct QIfId
{
    quint32 data1 = 0;
    quint16 data2 = 0;
    quint16 data3 = 0;
    quint8 data4[8] = {};

    constexpr QIfId() = default;
    constexpr QIfId(quint32 d1, quint16 d2, quint16 d3, quint8 b0, quint8 b1, quint8 b2, quint8 b3,
        quint8 b4, quint8 b5, quint8 b6, quint8 b7)
        : data1(d1)
        , data2(d2)
        , data3(d3)
        , data4 {b0, b1, b2, b3, b4, b5, b6, b7}
    { }

    // Parses the registry form "{5493647E-DB2F-4354-BB97-C88B2E47C5F2}" at
    // compile time; a malformed literal does not compile when used constexpr.
    static constexpr QIfId fromRegistry(const char (&text)[39]);

    bool isNull() const { return *this == QIfId(); }

    bool operator==(const QIfId &other) const
    {
        quint64 a[2], b[2];
        std::memcpy(a, this, 16);
        std::memcpy(b, &other, 16);
        return a[0] == b[0] && a[1] == b[1];
    }
    bool operator!=(const QIfId &other) const { return !(*this == other); }

    // The 16-byte GUID image.
    QByteArray toBytes() const;
    // The same 16 bytes into out, without an allocation.
    void toBytes(char *out) const;
    // Reads a 16-byte GUID image; returns the null id when fewer bytes are given.
    static QIfId fromBytes(const char *data, qsizetype size);
    static QIfId fromBytes(const QByteArray &bytes);

    // Registry form with braces and upper-case digits.
    QString toString() const;
    // Accepts the registry form with or without braces, any case; returns the
    // null id and sets ok to false for anything else.
    static QIfId fromString(const QString &text, bool *ok = nullptr);

private:
    static constexpr quint32 hexDigit(char c)
    {
        return (c >= '0' && c <= '9') ? quint32(c - '0')
            : (c >= 'a' && c <= 'f')  ? quint32(c - 'a' + 10)
            : (c >= 'A' && c <= 'F')  ? quint32(c - 'A' + 10)
                                      : throw "bad hex digit in interface id";
    }
    static constexpr quint32 hexValue(const char *text, int begin, int count)
    {
        quint32 v = 0;
        for (int i = 0; i < count; ++i)
            v = (v << 4) | hexDigit(text[begin + i]);
        return v;
    }
};

static_assert(sizeof(QIfId) == 16, "an interface id is a 16-byte GUID image");

constexpr QIfId QIfId::fromRegistry(const char (&t)[39])
{
    if (t[0] != '{' || t[9] != '-' || t[14] != '-' || t[19] != '-' || t[24] != '-' || t[37] != '}')
        throw "interface id must be written as {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}";
    return QIfId(hexValue(t, 1, 8), quint16(hexValue(t, 10, 4)), quint16(hexValue(t, 15, 4)),
        quint8(hexValue(t, 20, 2)), quint8(hexValue(t, 22, 2)), quint8(hexValue(t, 25, 2)),
        quint8(hexValue(t, 27, 2)), quint8(hexValue(t, 29, 2)), quint8(hexValue(t, 31, 2)),
        quint8(hexValue(t, 33, 2)), quint8(hexValue(t, 35, 2)));
}

uint qHash(const QIfId &id, uint seed = 0) noexcept;

namespace std {
template <> struct hash<QIfId>
{
    size_t operator()(const QIfId &id) const noexcept
    {
        quint64 h[2];
        std::memcpy(h, &id, 16);
        return size_t(h[0] ^ (h[1] * 0x9E3779B97F4A7C15ull));
    }
};
} // namespace std

// Declares the interface id of an interface inside its class body:
//     struct IfTask : IfUnknownObject { Q_IF_ID("{13D2DF9D-...}") ... };
#define Q_IF_ID(text) static constexpr QIfId kId = QIfId::fromRegistry(text);
