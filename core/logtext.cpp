/*
 * Escapes text in two passes: the first only looks for a control character and returns the
 * original, implicitly shared string when there is none, and the second builds the escaped copy.
 * Byte input is decoded first and takes the same path.
 */
#include "core/logtext.h"

namespace {

bool isControl(char16_t u)
{
    // C0, DEL, C1, and the Unicode line and paragraph separators.
    return u < 0x20 || (u >= 0x7F && u <= 0x9F) || u == 0x2028 || u == 0x2029;
}

} // namespace

QString qLogText(const QString &text)
{
    bool clean = true;
    for (const QChar c : text) {
        if (isControl(c.unicode())) {
            clean = false;
            break;
        }
    }
    if (clean)
        return text;
    QString result;
    result.reserve(text.size() + 8);
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (!isControl(u)) {
            result += c;
        } else if (u == '\n') {
            result += QLatin1String("\\n");
        } else if (u == '\r') {
            result += QLatin1String("\\r");
        } else if (u == '\t') {
            result += QLatin1String("\\t");
        } else {
            const int digits = u <= 0xFF ? 2 : 4;
            result += (digits == 2 ? QLatin1String("\\x") : QLatin1String("\\u"))
                + QString::number(uint(u), 16).rightJustified(digits, QLatin1Char('0')).toUpper();
        }
    }
    return result;
}

QString qLogText(const QByteArray &utf8)
{
    return qLogText(QString::fromUtf8(utf8));
}
