#pragma once

// The scrambled form of a settings value, and generated names.
//
// Scrambled form: the text's UTF-16 code units as bytes (low byte first),
// each byte XORed with a value of its position, the length and a table of ten
// constants of this program, then compressed with qCompress (level 9). It
// only obscures the text; it protects nothing. Values written by earlier
// builds (the local configuration password in "parameter1") stay readable.

#include <QByteArray>
#include <QString>

QByteArray scrambleText(const QString &text);
// The text back; empty for bytes that do not uncompress or claim more than
// 1 MiB uncompressed. Every UTF-16 code
// unit comes back whole; an odd last byte is ignored.
QString unscrambleText(const QByteArray &bytes);

// The prefix ("_" when empty) followed by a fresh random UUID's 32 hexadecimal
// digits.
QString uniqueText(const QString &prefix);
// "@" followed by 28 hexadecimal digits: 29 characters, fresh on every call.
QString randomAccountName();
