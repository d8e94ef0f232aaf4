#pragma once

// The raw frames and texts of the outgoing command dispatcher.
//
// At-sign proxy address: "@host@name@number" names a target "name" reached
// through the message proxy at "host"; the number (decimal) travels to the
// proxy in the connect record (the recorder controller puts the connection
// type there). A text is a proxy address when it begins with "@" and holds
// exactly three "@".
//
// Proxy connect record (body of a frame of type 0), 792 bytes, every byte not
// listed zero: 0 the target name, 256 the number (uint32 little-endian),
// 262 the login, 518 the password; each text is UTF-16 little-endian, at most
// 127 units, zero-terminated and zero-padded to 256 bytes.
//
// Frame login (frame type 20), 60 bytes: 0 the login, 30 the password, each
// Latin-1, at most 29 characters, zero-padded to 30 bytes. Its answer (frame
// type 21) carries at offset 28 a 32-bit little-endian status, 0 accepted.
//
// Plain functions of values, usable from any thread.

#include <QByteArray>
#include <QString>

namespace QCmdDispatchFrames {
enum Type : qint32 {
    ProxyConnectFrame = 0,
    FrameLoginFrame = 20,
    FrameLoginAnswerFrame = 21,
};
constexpr int kProxyConnectRecordSize = 792;
constexpr int kFixedUtf16FieldSize = 256;
constexpr int kFixedUtf16MaxUnits = 127;
constexpr int kProxyNameOffset = 0;
constexpr int kProxyNumberOffset = 256;
constexpr int kProxyLoginOffset = 262;
constexpr int kProxyPasswordOffset = 518;
constexpr int kFrameLoginSize = 60;
constexpr int kFrameLoginFieldSize = 30;
constexpr int kFrameLoginAnswerMaxSize = 80;
constexpr int kFrameLoginStatusOffset = 28;
} // namespace QCmdDispatchFrames

QString makeProxyAddress(const QString &host, const QString &name, quint32 number);
bool isProxyAddress(const QString &text);
// The first field; the whole text when it is no proxy address.
QString proxyAddressHost(const QString &text);
// The second field; the whole text when it is no proxy address.
QString proxyAddressName(const QString &text);
// The third field as an unsigned decimal number; 0 when the text is no proxy
// address or the field is not such a number.
quint32 proxyAddressNumber(const QString &text);

// Fills one 256-byte text field (see above).
void copyToFixedUtf16(const QString &text, char *field);
// Zeroes all 792 bytes of the record, then writes the name and the number of
// the address.
void fillProxyConnectRecord(const QString &address, char *record);
// The whole record: address fields, login and password.
QByteArray makeProxyConnectRecord(
    const QString &address, const QString &login, const QString &password);

// The 60-byte frame login body.
QByteArray makeFrameLogin(const QString &login, const QString &password);
// The status of a frame-login answer: at most its first 80 bytes are read; a
// body too short to hold the status counts as a refusal.
bool isFrameLoginAccepted(const char *data, qint32 length);
