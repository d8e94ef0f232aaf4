/*
 * Converts interface ids between the in-memory struct, the 16-byte image and the braced text form,
 * and hashes them for Qt containers. Both readers build a new id and answer bad input with the
 * null id; the text reader can also report failure through a flag.
 */
#include "core/ifid.h"

#include <QByteArray>
#include <QString>
#include <QtEndian>

QByteArray QIfId::toBytes() const
{
    // May start uninitialized because the overload below fills all 16 bytes: 4 + 2 + 2 + 8.
    QByteArray bytes(16, Qt::Uninitialized);
    toBytes(bytes.data());
    return bytes;
}

void QIfId::toBytes(char *out) const
{
    // Fixed byte order on every host: {5493647E-DB2F-4354-...} starts 7E 64 93 54 2F DB 54 43.
    qToLittleEndian<quint32>(data1, out);
    qToLittleEndian<quint16>(data2, out + 4);
    qToLittleEndian<quint16>(data3, out + 6);
    std::memcpy(out + 8, data4, 8);
}

QIfId QIfId::fromBytes(const char *data, qsizetype size)
{
    QIfId id;
    // Bytes after the sixteenth are ignored. An all-zero image also yields the null id, so the
    // result alone doesn't reveal a short input.
    if (!data || size < 16)
        return id;
    id.data1 = qFromLittleEndian<quint32>(data);
    id.data2 = qFromLittleEndian<quint16>(data + 4);
    id.data3 = qFromLittleEndian<quint16>(data + 6);
    std::memcpy(id.data4, data + 8, 8);
    return id;
}

QIfId QIfId::fromBytes(const QByteArray &bytes)
{
    return fromBytes(bytes.constData(), bytes.size());
}

QString QIfId::toString() const
{
    QString s = QStringLiteral("{%1-%2-%3-")
                    .arg(data1, 8, 16, QLatin1Char('0'))
                    .arg(data2, 4, 16, QLatin1Char('0'))
                    .arg(data3, 4, 16, QLatin1Char('0'));
    for (int i = 0; i < 8; ++i) {
        // The last dash falls after two bytes of data4, giving the 4-12 digit grouping.
        if (i == 2)
            s += QLatin1Char('-');
        s += QStringLiteral("%1").arg(data4[i], 2, 16, QLatin1Char('0'));
    }
    s += QLatin1Char('}');
    return s.toUpper();
}

QIfId QIfId::fromString(const QString &text, bool *ok)
{
    // Cleared first so that every early return reports failure; a valid all-zero id differs from
    // an error only by this flag.
    if (ok)
        *ok = false;
    QString t = text.trimmed();
    if (t.startsWith(QLatin1Char('{')) && t.endsWith(QLatin1Char('}')))
        t = t.mid(1, t.size() - 2);
    if (t.size() != 36 || t[8] != QLatin1Char('-') || t[13] != QLatin1Char('-')
        || t[18] != QLatin1Char('-') || t[23] != QLatin1Char('-'))
        return QIfId();
    auto hex = [&](int begin, int count, bool *good) -> quint32 {
        return t.mid(begin, count).toUInt(good, 16);
    };
    bool good[11];
    quint32 d1 = hex(0, 8, &good[0]);
    quint32 d2 = hex(9, 4, &good[1]);
    quint32 d3 = hex(14, 4, &good[2]);
    quint8 b[8];
    // Text positions of the data4 digit pairs; the jump from 21 to 24 skips the dash at 23.
    const int offsets[8] = {19, 21, 24, 26, 28, 30, 32, 34};
    for (int i = 0; i < 8; ++i)
        b[i] = quint8(hex(offsets[i], 2, &good[3 + i]));
    for (bool g : good)
        if (!g)
            return QIfId();
    // toUInt accepts a leading sign or blanks; a strict id has hex digits only.
    for (QChar c : t)
        if (c != QLatin1Char('-') && !isxdigit(c.toLatin1()))
            return QIfId();
    if (ok)
        *ok = true;
    return QIfId(d1, quint16(d2), quint16(d3), b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7]);
}

uint qHash(const QIfId &id, uint seed) noexcept
{
    return uint(std::hash<QIfId>()(id)) ^ seed;
}
