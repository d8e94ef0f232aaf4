/*
 * Checks that scrambled text reads back unchanged, that a fixed stored value keeps its meaning,
 * that empty or damaged input gives an empty text, and that generated names keep their shape. The
 * stored form is a qCompress block around the scrambled bytes, which is why the tests build and
 * open values with Qt's own compression calls.
 */
#include "server/base/scrambledtext.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

namespace {

TEST(ScrambledText, TextsSurviveARoundTrip)
{
    const QString texts[] = {
        QString(),
        QStringLiteral("secret"),
        QString::fromUtf8("Pässwort ÿ\xc3\x80"),
        // Above U+00FF, and from U+8000 where the high byte's top bit is set.
        QString::fromUtf8("пароль 密码 \xe2\x82\xac"),
        QString::fromUtf16(u"\U0001F511 key"),
    };
    for (const QString &text : texts)
        EXPECT_EQ(unscrambleText(scrambleText(text)), text) << text.toStdString();
}

// Written by an earlier build: the form and the table stay readable.
TEST(ScrambledText, ReadsAFixedValueAndWritesTheSameBytes)
{
    const QString text = QString::fromUtf8("Pässwort 12");
    const QByteArray stored = QByteArray::fromHex(
        "0000001678da0b883ca5b9fea8e57a7ece89f5c7e6cfe3bee0ba7dbddd570074f50add");
    EXPECT_EQ(unscrambleText(stored), text);
    // Compared after decompression, so a zlib that packs differently does not matter; the 11
    // characters give 22 scrambled bytes, two for each.
    EXPECT_EQ(qUncompress(scrambleText(text)),
        QByteArray::fromHex("5059ca29afc539af0f09917fc69f9e0bd045b7af3ef5"));
}

TEST(ScrambledText, EmptyAndBrokenValues)
{
    EXPECT_EQ(scrambleText(QString()), qCompress(QByteArray(), 9));
    EXPECT_TRUE(unscrambleText(QByteArray()).isEmpty());
    EXPECT_TRUE(unscrambleText(QByteArray("not compressed at all")).isEmpty());
    // Two bytes are shorter than the four-byte length that qCompress puts in front.
    EXPECT_TRUE(unscrambleText(QByteArray("\x00\x00")).isEmpty());
    // A damaged header that claims 2 GiB is refused before anything is
    // allocated for it.
    QByteArray huge = qCompress(QByteArray("ab"), 9);
    // The length is big-endian, so 00 00 00 02 becomes 7F 00 00 02, a claim of 2130706434 bytes.
    huge[0] = char(0x7F);
    EXPECT_TRUE(unscrambleText(huge).isEmpty());
}

TEST(ScrambledText, GeneratedNames)
{
    const QRegularExpression unique(QStringLiteral("^_[0-9a-f]{32}$"));
    EXPECT_TRUE(unique.match(uniqueText(QString())).hasMatch())
        << uniqueText(QString()).toStdString();
    EXPECT_TRUE(uniqueText(QStringLiteral("tm")).startsWith(QStringLiteral("tm")));
    // The prefix takes the place of the underscore: 2 characters plus 32 hex digits.
    EXPECT_EQ(uniqueText(QStringLiteral("tm")).size(), 34);

    const QRegularExpression account(QStringLiteral("^@[0-9a-f]{28}$"));
    const QString first = randomAccountName();
    const QString second = randomAccountName();
    EXPECT_TRUE(account.match(first).hasMatch()) << first.toStdString();
    EXPECT_TRUE(account.match(second).hasMatch());
    EXPECT_NE(first, second);
}

} // namespace
