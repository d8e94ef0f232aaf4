/*
 * Builds and reads the texts and byte bodies whose layouts the header gives. The readers of a
 * proxy address share proxyFields, so they agree on what counts as an address and how it splits.
 * The builders zero their buffer first and then write fixed-size fields, cutting a long text
 * instead of failing.
 */
#include "framework/cmddispatchframes.h"

#include <QStringList>
#include <QtEndian>

#include <cstring>

using namespace QCmdDispatchFrames;

namespace {

// The three fields of a proxy address, or an empty list for any other text.
QStringList proxyFields(const QString &text)
{
    if (!isProxyAddress(text))
        return {};
    // The leading at sign goes first, so "@h@n@7" gives h, n and 7. Empty fields are kept: even
    // "@@@" yields three, which keeps indexes 0 to 2 valid for the callers.
    return text.mid(1).split(QLatin1Char('@'));
}

void copyToFixedLatin1(const QString &text, char *field)
{
    const QByteArray bytes = text.toLatin1();
    std::memset(field, 0, kFrameLoginFieldSize);
    std::memcpy(field, bytes.constData(), size_t(qMin(bytes.size(), kFrameLoginFieldSize - 1)));
}

} // namespace

QString makeProxyAddress(const QString &host, const QString &name, quint32 number)
{
    // An at sign inside host or name would push the count above three, and isProxyAddress would
    // then reject the result.
    return QStringLiteral("@%1@%2@%3").arg(host, name, QString::number(number));
}

bool isProxyAddress(const QString &text)
{
    return text.startsWith(QLatin1Char('@')) && text.count(QLatin1Char('@')) == 3;
}

QString proxyAddressHost(const QString &text)
{
    const QStringList fields = proxyFields(text);
    return fields.isEmpty() ? text : fields.at(0);
}

QString proxyAddressName(const QString &text)
{
    const QStringList fields = proxyFields(text);
    return fields.isEmpty() ? text : fields.at(1);
}

quint32 proxyAddressNumber(const QString &text)
{
    const QStringList fields = proxyFields(text);
    if (fields.isEmpty())
        return 0;
    const QString &digits = fields.at(2);
    // Only plain decimal digits: no sign, no blanks.
    if (digits.isEmpty())
        return 0;
    for (QChar c : digits) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return 0;
    }
    bool ok = false;
    const uint value = digits.toUInt(&ok, 10);
    // 4294967295 still fits; 4294967296 overflows, clears ok and gives 0.
    return ok ? value : 0;
}

void copyToFixedUtf16(const QString &text, char *field)
{
    std::memset(field, 0, kFixedUtf16FieldSize);
    // 127 units fill 254 bytes, so the last two stay zero as the terminator.
    const int units = qMin(text.size(), kFixedUtf16MaxUnits);
    const ushort *source = text.utf16();
    for (int i = 0; i < units; ++i)
        qToLittleEndian<quint16>(source[i], field + 2 * i);
}

void fillProxyConnectRecord(const QString &address, char *record)
{
    std::memset(record, 0, kProxyConnectRecordSize);
    copyToFixedUtf16(proxyAddressName(address), record + kProxyNameOffset);
    qToLittleEndian<quint32>(proxyAddressNumber(address), record + kProxyNumberOffset);
}

QByteArray makeProxyConnectRecord(
    const QString &address, const QString &login, const QString &password)
{
    QByteArray record(kProxyConnectRecordSize, '\0');
    fillProxyConnectRecord(address, record.data());
    // Must come after fillProxyConnectRecord, which zeroes the whole record and would wipe both
    // texts.
    copyToFixedUtf16(login, record.data() + kProxyLoginOffset);
    copyToFixedUtf16(password, record.data() + kProxyPasswordOffset);
    return record;
}

QByteArray makeFrameLogin(const QString &login, const QString &password)
{
    QByteArray body(kFrameLoginSize, '\0');
    copyToFixedLatin1(login, body.data());
    copyToFixedLatin1(password, body.data() + kFrameLoginFieldSize);
    return body;
}

bool isFrameLoginAccepted(const char *data, qint32 length)
{
    const qint32 used = qMin(length, kFrameLoginAnswerMaxSize);
    // The status takes bytes 28 to 31, so 32 is the shortest length that passes; zero and negative
    // lengths are refused here too.
    if (!data || used < kFrameLoginStatusOffset + 4)
        return false;
    return qFromLittleEndian<qint32>(data + kFrameLoginStatusOffset) == 0;
}
