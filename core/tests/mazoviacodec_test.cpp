/*
 * Checks the Mazovia text codec as callers reach it, through Qt's codec registry. A helper takes a
 * reference, looks the codec up by name and gives the reference back, and the tests go on using
 * the pointer because the registered codec outlives its users. Decoding is checked over all 256
 * byte values, encoding is pinned to an empty result, and the last test checks that repeated use
 * leaves a single registration.
 */
#include "core/mazoviacodec.h"

#include <gtest/gtest.h>

namespace {

// The reference is already released when the pointer is returned. An unknown name would give null,
// so callers assert on the result before using it.
QTextCodec *mazovia()
{
    mazoviaCodecAddRef();
    QTextCodec *codec = QTextCodec::codecForName("Mazovia");
    mazoviaCodecRelease();
    return codec;
}

} // namespace

TEST(MazoviaCodec, DecodesThePolishLettersAndLatin1Otherwise)
{
    QTextCodec *codec = mazovia();
    ASSERT_NE(codec, nullptr);
    EXPECT_EQ(codec->name(), "Mazovia");
    EXPECT_TRUE(codec->aliases().isEmpty());
    EXPECT_EQ(codec->mibEnum(), 0);

    const struct
    {
        unsigned char byte;
        ushort unicode;
    } letters[] = {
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
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all.append(char(b));
    const QString decoded = codec->toUnicode(all);
    ASSERT_EQ(decoded.size(), 256);
    int mapped = 0;
    for (int b = 0; b < 256; ++b) {
        // A byte without a table row must decode to its own value, as in Latin-1: 0x41 gives
        // U+0041, while 0x86 gives U+0105.
        ushort expected = ushort(b);
        for (const auto &l : letters)
            if (l.byte == b)
                expected = l.unicode;
        if (expected != b)
            ++mapped;
        EXPECT_EQ(decoded.at(b).unicode(), expected) << "byte " << b;
    }
    // Guards the table itself: a repeated byte or a row that maps a byte to its own value would
    // bring the count below 18.
    EXPECT_EQ(mapped, 18);

    // The A is written as \x41 because a hex escape swallows every hex digit that follows, so
    // \x9CA would be read as one escape.
    EXPECT_EQ(
        codec->toUnicode(QByteArray("\x8F\x9C\x41", 3)), QString::fromUtf16(u"\u0104\u0141A"));
    // A line-drawing character in the DOS code pages, but Latin-1 here.
    EXPECT_EQ(codec->toUnicode(QByteArray("\xB3", 1)), QString(QChar(0x00B3)));
    EXPECT_TRUE(codec->toUnicode(QByteArray()).isEmpty());
}

TEST(MazoviaCodec, EncodingGivesAnEmptyByteArray)
{
    QTextCodec *codec = mazovia();
    ASSERT_NE(codec, nullptr);
    EXPECT_TRUE(codec->fromUnicode(QStringLiteral("Ala ma kota")).isEmpty());
    EXPECT_TRUE(codec->fromUnicode(QString::fromUtf16(u"\u0105\u0142")).isEmpty());
}

TEST(MazoviaCodec, SecondUserDoesNotCreateASecondCodec)
{
    mazoviaCodecAddRef();
    QTextCodec *first = QTextCodec::codecForName("Mazovia");
    mazoviaCodecAddRef();
    EXPECT_EQ(QTextCodec::codecForName("Mazovia"), first);
    EXPECT_EQ(QTextCodec::availableCodecs().count("Mazovia"), 1);
    mazoviaCodecRelease();
    mazoviaCodecRelease();
    // Still registered: Qt owns it until the process ends.
    EXPECT_EQ(QTextCodec::codecForName("Mazovia"), first);
    // The user count has dropped to zero by now, so this reference must find the existing
    // registration instead of adding a second one.
    mazoviaCodecAddRef();
    EXPECT_EQ(QTextCodec::codecForName("Mazovia"), first);
    EXPECT_EQ(QTextCodec::availableCodecs().count("Mazovia"), 1);
    mazoviaCodecRelease();
}
