/*
 * Decodes by looking each byte up in a 256-entry table that is built at compile time, so decoding
 * needs no lock. The user count and the codec pointer share one mutex. The pointer stays set when
 * the count drops to zero, so a later first user finds the existing codec.
 */
#include "core/mazoviacodec.h"

#include <QMutex>
#include <QMutexLocker>

namespace {

struct Mapping
{
    unsigned char byte;
    char16_t character;
};

constexpr Mapping kPolishLetters[] = {
    {0x86, 0x0105},
    {0x8D, 0x0107},
    {0x8F, 0x0104},
    {0x90, 0x0118},
    {0x91, 0x0119},
    {0x92, 0x0142},
    {0x95, 0x0106},
    {0x98, 0x015A},
    {0x9C, 0x0141},
    {0x9E, 0x015B},
    {0xA0, 0x0179},
    {0xA1, 0x017B},
    {0xA2, 0x00F3},
    {0xA3, 0x00D3},
    {0xA4, 0x0144},
    {0xA5, 0x0143},
    {0xA6, 0x017A},
    {0xA7, 0x017C},
};

struct DecodeTable
{
    char16_t characters[256];
    constexpr DecodeTable()
        : characters()
    {
        // The identity fill has to come first, since the letters then overwrite their own entries.
        for (int i = 0; i < 256; ++i)
            characters[i] = char16_t(i);
        for (const Mapping &m : kPolishLetters)
            characters[m.byte] = m.character;
    }
};

constexpr DecodeTable kDecode;

QMutex g_codecLock;
int g_codecUsers = 0;
QMazoviaTextCodec *g_codec = nullptr; // owned by Qt once constructed

} // namespace

QMazoviaTextCodec::QMazoviaTextCodec() = default;
QMazoviaTextCodec::~QMazoviaTextCodec() = default;

QByteArray QMazoviaTextCodec::name() const
{
    return QByteArrayLiteral("Mazovia");
}

QList<QByteArray> QMazoviaTextCodec::aliases() const
{
    return {};
}

int QMazoviaTextCodec::mibEnum() const
{
    return 0;
}

// The converter state is ignored: each byte stands for one character, so nothing carries over
// between calls.
QString QMazoviaTextCodec::convertToUnicode(const char *in, int length, ConverterState *) const
{
    if (!in || length <= 0)
        return QString();
    // One byte gives one character, so the length is final and the loop writes every element left
    // uninitialized here.
    QString text(length, Qt::Uninitialized);
    QChar *out = text.data();
    // Without the cast a signed char would give a negative index, such as -122 for 0x86.
    for (int i = 0; i < length; ++i)
        out[i] = QChar(kDecode.characters[static_cast<unsigned char>(in[i])]);
    return text;
}

QByteArray QMazoviaTextCodec::convertFromUnicode(const QChar *, int, ConverterState *) const
{
    return QByteArray();
}

void mazoviaCodecAddRef()
{
    QMutexLocker locker(&g_codecLock);
    if (g_codecUsers++ == 0 && !g_codec)
        g_codec = new QMazoviaTextCodec;
}

void mazoviaCodecRelease()
{
    QMutexLocker locker(&g_codecLock);
    // A surplus release leaves the count at zero instead of making it negative.
    if (g_codecUsers > 0)
        --g_codecUsers;
}
