#pragma once

// Text from outside the server (a login name, a path, a header, a name in a
// request) as it goes into a log line: every control character is written as
// an escape ("\n", "\r", "\t", else "\x1B" or "\u2028"), so that such text
// cannot end a log line, start a forged one or move the terminal's cursor.
// Printable text, backslashes included, stays as it is. Any thread.

#include <QByteArray>
#include <QString>

QString qLogText(const QString &text);
// The bytes read as UTF-8 (invalid sequences become U+FFFD) and escaped.
QString qLogText(const QByteArray &utf8);
