/*
 * Builds and reads the fixed-size frames of the message proxy and decides by the kind of a link
 * which port it uses and which frames it holds back. Bodies start out filled with zeros, so unused
 * bytes and the ends of short texts need no extra work. Open requests and status frames carry
 * UTF-16 little-endian text, the login and backup frames Latin-1.
 */
#include "server/messageproxy/msgproxyframes.h"

#include "framework/cmdservermessages.h"
#include "messages/user_messages/usermessages.h"

#include <QCryptographicHash>
#include <QtEndian>

#include <cstring>

namespace QMsgProxyFrames {

namespace {

// Latin-1, cut to max characters, into a zeroed field of max + 1 bytes or more.
void writeLatin1(const QString &text, char *field, int max)
{
    // Callers pass the field size less one as max, so the last byte stays zero and ends the text.
    const QByteArray bytes = text.toLatin1().left(max);
    std::memcpy(field, bytes.constData(), size_t(bytes.size()));
}

QByteArray md5Hex(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex();
}

} // namespace

QString readTextField(const char *field)
{
    QString text;
    // The loop is bounded by the field, so a text without a closing zero does not read beyond it.
    for (int i = 0; i < kTextFieldSize / 2; ++i) {
        const char16_t unit = qFromLittleEndian<quint16>(field + 2 * i);
        if (unit == 0)
            break;
        text.append(QChar(unit));
    }
    return text.left(kTextMaxUnits);
}

void writeTextField(const QString &text, char *field)
{
    // The cut leaves room for the zero unit written behind the text; what follows that unit is not
    // touched.
    const int units = qMin(text.size(), kTextMaxUnits);
    for (int i = 0; i < units; ++i)
        qToLittleEndian<quint16>(text.at(i).unicode(), field + 2 * i);
    qToLittleEndian<quint16>(0, field + 2 * units);
}

bool parseOpenRequest(const char *data, qint32 length, OpenRequest &out)
{
    // The length must match exactly, as the fixed offsets below are read without further checks.
    // On false, out is unchanged.
    if (length != kOpenRequestSize || !data)
        return false;
    out.dvrId = readTextField(data);
    // These offsets must stay the same as in makeOpenRequest(). Byte 261 belongs to no field.
    out.kind = qFromLittleEndian<qint32>(data + 256);
    out.videoOption = quint8(data[260]);
    out.login = readTextField(data + 262);
    out.password = readTextField(data + 518);
    return true;
}

QByteArray makeOpenRequest(const OpenRequest &request)
{
    QByteArray body(kOpenRequestSize, '\0');
    char *p = body.data();
    writeTextField(request.dvrId, p);
    qToLittleEndian<qint32>(request.kind, p + 256);
    p[260] = char(request.videoOption);
    writeTextField(request.login, p + 262);
    writeTextField(request.password, p + 518);
    return body;
}

QByteArray makeStatus(const QString &text, qint32 code)
{
    QByteArray body(kStatusSize, '\0');
    writeTextField(text, body.data());
    qToLittleEndian<qint32>(code, body.data() + kTextFieldSize);
    return body;
}

QByteArray makeVideoLogin(const QString &login, const QString &password, quint8 option)
{
    QByteArray body(kVideoLoginSize, '\0');
    writeLatin1(login, body.data(), kShortFieldSize - 1);
    writeLatin1(password, body.data() + kShortFieldSize, kShortFieldSize - 1);
    body[2 * kShortFieldSize] = char(option);
    return body;
}

QByteArray makeControlLogin(const QString &login, const QString &password)
{
    QByteArray body(kControlLoginSize, '\0');
    writeLatin1(login, body.data(), kShortFieldSize - 1);
    writeLatin1(password, body.data() + kShortFieldSize, kShortFieldSize - 1);
    return body;
}

QByteArray makeBackupAnswer(const QString &login, const QString &answer)
{
    QByteArray body(kBackupAnswerSize, '\0');
    writeLatin1(login, body.data(), kBackupFieldSize - 1);
    writeLatin1(answer, body.data() + kBackupFieldSize, kBackupFieldSize - 1);
    return body;
}

QByteArray challengeText(const char *data, qint32 length)
{
    if (!data || length <= 0)
        return QByteArray();
    // The challenge ends at the first zero byte or, without one, at length: a zero at index 8 of
    // 20 bytes gives 8 bytes.
    const void *zero = std::memchr(data, 0, size_t(length));
    const qint32 n = zero ? qint32(static_cast<const char *>(zero) - data) : length;
    return QByteArray(data, n);
}

QString challengeAnswer(const QString &password, const QByteArray &challenge)
{
    const QByteArray s = md5Hex(password.toLatin1()) + challenge;
    // Each byte of s is widened to two with a zero behind it, and the result is padded to at least
    // 128 bytes. A challenge of 8 bytes makes s 40 long, widened 80, padded to 128; one of 40
    // bytes gives 144 without padding.
    QByteArray b(qMax(2 * s.size(), 128), '\0');
    for (int i = 0; i < s.size(); ++i)
        b[2 * i] = s.at(i);
    return QString::fromLatin1(md5Hex(b));
}

qint32 linkPort(qint32 kind, qint32 port, qint32 backupPort)
{
    switch (kind) {
    case VideoLink:
        return port;
    case ControlLink:
    case CommandLink:
        // Both kinds share the port after the video port: 5000 gives 5001.
        return port + 1;
    case BackupLink:
        return backupPort;
    default:
        return kOtherLinkPort;
    }
}

bool isHeldBack(qint32 kind, qint32 type)
{
    switch (kind) {
    case VideoLink:
        return type == VideoLoginFrame;
    case ControlLink:
        return type == LoginFrame;
    case BackupLink:
        return type == ChallengeRequestFrame || type == LoginFrame;
    // Command links and unknown kinds hold nothing back, and heldBackText() accordingly has no
    // text for them.
    default:
        return false;
    }
}

QString heldBackText(qint32 kind)
{
    switch (kind) {
    case VideoLink:
        return QStringLiteral("Video command not allowed !");
    case ControlLink:
        return QStringLiteral("Control command not allowed !");
    case BackupLink:
        return QStringLiteral("Backup command not allowed !");
    default:
        return QString();
    }
}

bool isLoginMessage(qint32 type, const char *data, qint32 length)
{
    // The id takes the first 16 bytes, so a shorter message is not a login and is not read.
    if (type != MessageFrame || !data || length < 16)
        return false;
    const QIfId id = QIfId::fromBytes(data, 16);
    return id == IfUserImpersonate::kId || id == IfNetLoginMsg::kId;
}

} // namespace QMsgProxyFrames
