/*
 * Checks that control characters and line separators in logged text become visible escapes, so a
 * value can't start a new log line.
 */
#include "core/logtext.h"

#include <gtest/gtest.h>

TEST(LogText, ControlCharactersAreEscapedAndPrintableTextStays)
{
    // Line breaks and tabs get short escapes, others hex digits. A backslash is not doubled, so
    // the result can't always be turned back.
    const struct
    {
        QString in;
        QString out;
    } rows[] = {
        {QStringLiteral("admin"), QStringLiteral("admin")},
        {QStringLiteral("DOMAIN\\user ä"), QStringLiteral("DOMAIN\\user ä")},
        {QStringLiteral("a\r\nTolmarc | forged"), QStringLiteral("a\\r\\nTolmarc | forged")},
        {QStringLiteral("tab\there"), QStringLiteral("tab\\there")},
        {QString::fromUtf8("\x1b[2Jx\x7f"), QStringLiteral("\\x1B[2Jx\\x7F")},
        {QString(QChar(0)) + QStringLiteral("z"), QStringLiteral("\\x00z")},
        {QString::fromUtf8("a\xc2\x85"
                           "b\xe2\x80\xa8"
                           "c"),
            QStringLiteral("a\\x85b\\u2028c")},
    };
    for (const auto &row : rows)
        EXPECT_EQ(qLogText(row.in), row.out) << row.in.toStdString();
    // The byte FF is not valid UTF-8 and becomes the replacement character.
    EXPECT_EQ(qLogText(QByteArray("p\n\xff")), QStringLiteral("p\\n\uFFFD"));
}
