/*
 * Pins the text forms of object paths and channel paths, whose parts are joined by two dots, and
 * the characters allowed in names. Texts are parsed into fields, fields are written back as text,
 * and malformed input is checked for validity as well as for what its fields hold afterwards.
 */
#include "core/objectpath.h"
#include "printers.h"

#include <gtest/gtest.h>

TEST(ObjectPath, TextFormsAndParsing)
{
    EXPECT_EQ(QObjectPath("object.dvrs", "tolmarc").toString(), "object.dvrs..tolmarc");
    // Without an object name the whole text is empty, not "..tolmarc".
    EXPECT_EQ(QObjectPath("", "tolmarc").toString(), "");
    EXPECT_FALSE(QObjectPath("", "tolmarc").isValid());
    EXPECT_FALSE(QObjectPath("object.dvrs", "").isValid());

    const QObjectPath parsed("object.dvrs..tolmarc");
    EXPECT_TRUE(parsed.isValid());
    EXPECT_EQ(parsed.objectName, "object.dvrs");
    EXPECT_EQ(parsed.ownerName, "tolmarc");
    // One part, three parts and no text at all are refused, and neither name keeps a partial
    // value.
    for (const char *bad : {"object.dvrs", "a..b..c", ""}) {
        const QObjectPath p = QObjectPath::fromString(bad);
        EXPECT_TRUE(p.objectName.isEmpty() && p.ownerName.isEmpty()) << bad;
    }

    EXPECT_EQ(objectPathString("object.dvrs", "kiv"), "object.dvrs..kiv");
    // An empty owner drops the separator too, so the plain object name comes back.
    EXPECT_EQ(objectPathString("object.dvrs", ""), "object.dvrs");
    EXPECT_EQ(localArchiveStatusObjectName("kiv"), "object.archive.local.status..kiv");
    EXPECT_EQ(localArchiveStorageObjectName("kiv"), "object.archive.local.storage..kiv");
}

TEST(ChannelPath, ParsesFivePartsAndRefusesOthers)
{
    struct Row
    {
        const char *text;
        bool valid;
        // Compared for refused rows as well. A wrong number of parts leaves a default path, while
        // five parts with a bad value keep what was read, such as channel -1 for "x".
        QChannelPath expected;
    };
    const Row rows[] = {
        {"video..arch..2..tolmarc..3", true, {"video", QChannelPath::Arch, 2, "tolmarc", 3}},
        {"video..live..0..tolmarc..3", true, {"video", QChannelPath::Live, 0, "tolmarc", 3}},
        // Anything but "arch" reads as live.
        {"door..other..0..dev..1", true, {"door", QChannelPath::Live, 0, "dev", 1}},
        {"video..live..0..tolmarc", false, {}},
        {"video..live..0..tolmarc..3..4", false, {}},
        {"video..arch..-1..tolmarc..3", false, {"video", QChannelPath::Arch, -1, "tolmarc", 3}},
        // A number that is not a number must not read as channel 0.
        {"video..live..0..tolmarc..x", false, {"video", QChannelPath::Live, 0, "tolmarc", -1}},
        {"..live..0..tolmarc..3", false, {"", QChannelPath::Live, 0, "tolmarc", 3}},
    };
    for (const Row &row : rows) {
        const QChannelPath p = QChannelPath::fromString(row.text);
        EXPECT_EQ(p.isValid(), row.valid) << row.text;
        EXPECT_EQ(p, row.expected) << row.text;
    }
    EXPECT_EQ(QChannelPath("video", QChannelPath::Arch, 2, "tolmarc", 3).toString(),
        "video..arch..2..tolmarc..3");
    // The four dots in a row are two separators around the empty owner name.
    EXPECT_EQ(QChannelPath().toString(), "..live..0....0");
    EXPECT_FALSE(QChannelPath().isValid());
}

TEST(ObjectPath, AllowedCharacters)
{
    for (const char *good : {"", "object.dvrs..tolmarc", "A_z.09", "video..live..0..kiv..1"})
        EXPECT_TRUE(isValidObjectName(good)) << good;
    // The last entry is the UTF-8 form of a single non-ASCII letter, so it is decoded before the
    // check.
    for (const char *bad : {"a b", "a/b", "a\\b", "a-b", "a..b:c", "\xc3\xa4"})
        EXPECT_FALSE(isValidObjectName(QString::fromUtf8(bad))) << bad;
}
