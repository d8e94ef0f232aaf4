#pragma once

// The fixed frames of the plug-in's links to a recorder and the conversion of
// the video link's media frames into the core's frames. Plain functions of
// values, usable from any thread.
//
// Video login (frame 3, 61 bytes): Latin-1 login at 0 and password at 30, each
// at most 29 characters, zero-terminated and zero-padded; the option byte at
// 60. The answer (frame 21) carries a 32-bit little-endian status at 28, 0
// accepted. The message proxy's status frame (frame 1, 276 bytes): its text
// (UTF-16LE, at most 127 units) at 0 and its code (int32) at 256.

#include "core/ifunknown.h"

#include <QByteArray>
#include <QString>

struct IfFrame;
struct IfFrameAllocator;
struct QVideoLinkMediaFrame;

namespace QVideoServerFrames {
enum Type : qint32 {
    OpenFrame = 0,
    StatusFrame = 1,
    VideoLoginFrame = 3,
    LoginAnswerFrame = 21,
};
enum ProxyStatus : qint32 {
    ProxyReady = 0,
    ProxyConnecting = 1,
    ProxyConnected = 2,
    ProxyClosed = 3,
    ProxyError = 4
};
constexpr int kStatusSize = 276;
constexpr int kStatusCodeOffset = 256;
constexpr int kVideoLoginSize = 61;
constexpr int kLoginFieldSize = 30;
constexpr int kLoginStatusOffset = 28;
// The largest picture side the plug-in takes from a recorder.
constexpr int kMaxPictureSide = 8192;
// The frame times the plug-in takes: from 1970 to the end of the year 9999,
// in milliseconds. Anything else is a broken or hostile recorder.
constexpr qint64 kMaxFrameTimeMs = 253402300799999LL;
} // namespace QVideoServerFrames

QByteArray makeVideoLoginFrame(const QString &login, const QString &password);
// True when the answer holds the status and it is 0.
bool isLoginAnswerAccepted(const char *data, qint32 length);
// The proxy status frame's text and code; false when the body is not one.
bool readProxyStatus(const char *data, qint32 length, QString *text, qint32 *code);

// A new core frame of the media frame: its payload copied, its format, key
// flag, time and (video) size or (sound) rate and count set. False (out
// untouched) for a picture larger than kMaxPictureSide, a time outside 0 to
// kMaxFrameTimeMs or when the allocator has no room.
bool makeCoreFrame(const QVideoLinkMediaFrame &frame, IfFrameAllocator *allocator, IfFrame **out);
