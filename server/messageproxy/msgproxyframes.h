#pragma once

// The fixed frames of the message proxy: the client's open request, the
// status frames the proxy answers with, the logins it sends to a recorder and
// the answer to a recorder's backup challenge. Plain functions of values.
//
// Open request (frame 0, 792 bytes): recorder id at 0, link kind (int32) at
// 256, video option byte at 260, user login at 262, user password at 518;
// texts UTF-16LE in 256-byte fields, at most 127 units.
// Status (frame 1, 276 bytes): text at 0 as above, status code (int32) at 256.
// Video login (frame 3, 61 bytes): Latin-1 login at 0 and password at 30,
// each at most 29 characters and zero-terminated, option byte at 60.
// Control login (frame 20, 60 bytes): as the video login without the option.
// Backup answer (frame 20, 600 bytes): Latin-1 login at 0 (at most 299
// characters), the answer at 300 (32 hexadecimal digits).

#include <QByteArray>
#include <QString>

namespace QMsgProxyFrames {

enum FrameType : qint32 {
    OpenFrame = 0,
    StatusFrame = 1,
    VideoLoginFrame = 3,
    ChallengeRequestFrame = 18,
    ChallengeFrame = 19,
    LoginFrame = 20,
    MessageFrame = 1501,
};

enum LinkKind : qint32 {
    NoLink = 0,
    VideoLink = 1,
    ControlLink = 2,
    CommandLink = 3,
    BackupLink = 4
};

enum StatusCode : qint32 { Ready = 0, Connecting = 1, Connected = 2, Closed = 3, Error = 4 };

constexpr int kOpenRequestSize = 792;
constexpr int kStatusSize = 276;
constexpr int kTextFieldSize = 256;
constexpr int kTextMaxUnits = 127;
constexpr int kVideoLoginSize = 61;
constexpr int kControlLoginSize = 60;
constexpr int kShortFieldSize = 30;
constexpr int kBackupAnswerSize = 600;
constexpr int kBackupFieldSize = 300;
// The longest challenge body a recorder may send.
constexpr int kMaxChallengeSize = 648;
// The port of a link of an unknown kind.
constexpr qint32 kOtherLinkPort = 9000;

struct OpenRequest
{
    QString dvrId;
    qint32 kind = NoLink;
    quint8 videoOption = 0;
    QString login;
    QString password;
};

// False when the body is not exactly 792 bytes.
bool parseOpenRequest(const char *data, qint32 length, OpenRequest &out);
// A text field: up to its first zero unit or the field's end, then cut to 127 units.
QString readTextField(const char *field);
// Writes at most 127 units and a zero unit; the rest of the field is left as it is.
void writeTextField(const QString &text, char *field);

QByteArray makeOpenRequest(const OpenRequest &request);
QByteArray makeStatus(const QString &text, qint32 code);
QByteArray makeVideoLogin(const QString &login, const QString &password, quint8 option);
QByteArray makeControlLogin(const QString &login, const QString &password);
QByteArray makeBackupAnswer(const QString &login, const QString &answer);

// The answer to a backup challenge: the MD5 (hex) of the hex MD5 of the
// password's Latin-1 bytes followed by the challenge, each byte followed by a
// zero byte, zero-padded to 128 bytes when shorter.
QString challengeAnswer(const QString &password, const QByteArray &challenge);
// The challenge text of a challenge body: its bytes up to the first zero.
QByteArray challengeText(const char *data, qint32 length);

// The recorder port of a link kind.
qint32 linkPort(qint32 kind, qint32 port, qint32 backupPort);
// Whether a client frame of this type is held back on a link of this kind.
bool isHeldBack(qint32 kind, qint32 type);
// The log text of a held-back frame of this link kind.
QString heldBackText(qint32 kind);
// Whether a client's message frame carries one of the recorder login messages
// (the user impersonation or NetLoginMsg), which only the proxy may send.
bool isLoginMessage(qint32 type, const char *data, qint32 length);

} // namespace QMsgProxyFrames
