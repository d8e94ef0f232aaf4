#include "server/base/scrambledtext.h"

#include <QUuid>

namespace {

// A scrambled value is a short text (a password); a header claiming more is
// damage, and would make qUncompress allocate that much first.
constexpr quint32 kMaxPlainBytes = 1024 * 1024;

// Changing a value makes the values that earlier builds wrote unreadable.
const qint8 kScrambleTable[10] = {0x3B, -0x59, 0x12, -0x0E, 0x6D, 0x27, -0x72, 0x41, 0x09, -0x35};

// Applies (and, being an XOR, undoes) the position mask. The mask is the low
// byte of j * (K[j mod 10] * n * j - 1) in 32-bit arithmetic; computed
// unsigned, which gives the same low bits without signed overflow.
void applyMask(QByteArray &bytes)
{
    const quint32 n = quint32(bytes.size());
    char *data = bytes.data();
    for (quint32 j = 0; j < n; ++j) {
        const quint32 k = quint32(qint32(kScrambleTable[j % 10]));
        const quint32 mask = j * (k * n * j - 1u);
        data[j] = char(quint8(data[j]) ^ quint8(mask & 0xFFu));
    }
}

} // namespace

QByteArray scrambleText(const QString &text)
{
    QByteArray bytes;
    bytes.reserve(text.size() * 2);
    for (const QChar c : text) {
        bytes.append(char(c.unicode() & 0xFF));
        bytes.append(char(c.unicode() >> 8));
    }
    applyMask(bytes);
    return qCompress(bytes, 9);
}

QString unscrambleText(const QByteArray &bytes)
{
    if (bytes.size() < 4)
        return QString();
    const quint32 claimed = (quint32(quint8(bytes[0])) << 24) | (quint32(quint8(bytes[1])) << 16)
        | (quint32(quint8(bytes[2])) << 8) | quint32(quint8(bytes[3]));
    if (claimed > kMaxPlainBytes)
        return QString();
    QByteArray plain = qUncompress(bytes);
    applyMask(plain);
    QString text;
    text.reserve(plain.size() / 2);
    for (int i = 0; i + 1 < plain.size(); i += 2)
        text.append(QChar(ushort(quint8(plain[i]) | (quint8(plain[i + 1]) << 8))));
    return text;
}

QString uniqueText(const QString &prefix)
{
    QString uuid = QUuid::createUuid().toString();
    uuid.remove(QLatin1Char('{')).remove(QLatin1Char('}')).remove(QLatin1Char('-'));
    return (prefix.isEmpty() ? QStringLiteral("_") : prefix) + uuid;
}

QString randomAccountName()
{
    return uniqueText(QStringLiteral("@")).left(29);
}
