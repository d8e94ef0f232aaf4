/*
 * Fills a settings object from an ini file and hides credentials in URLs for log lines. load reads
 * the [recorder] group first, since the source timeout found there is copied into each camera, and
 * then the camera groups, sorted and numbered anew from 0. A bad value adds one line to a list and
 * reading goes on, so the caller sees the problems together; only a missing file ends the load at
 * once. Many numbers outside their range are moved to the nearest limit without a report.
 */
#include "recorder/recorderconfig.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>
#include <QUrl>

#include <algorithm>

namespace {

// The message proxy and the recorders' fixed login fields hold 29 Latin-1
// characters and a zero byte.
constexpr int kMaxAccountChars = 29;

// Counts UTF-16 units, which equal bytes once the loop has refused what Latin-1 can't hold. A zero
// character is refused too, as it would end the field early. An empty value passes; load tests for
// that first.
bool fitsAccountField(const QString &value)
{
    if (value.size() > kMaxAccountChars)
        return false;
    for (QChar c : value)
        if (c.unicode() > 0xFF || c.unicode() == 0)
            return false;
    return true;
}

// A relative value is taken from base, the ini's folder, and not from the working directory. An
// absolute value keeps its place.
QString folderSetting(
    const QSettings &ini, const QString &key, const QString &fallback, const QDir &base)
{
    const QString value = ini.value(key, fallback).toString();
    return QDir::cleanPath(base.absoluteFilePath(value));
}

} // namespace

QString redactedUrl(const QString &url)
{
    QUrl parsed(url);
    // A scheme of one letter is a Windows drive such as C:, not a URL. A URL without user
    // information also goes on to the pattern below.
    if (parsed.isValid() && !parsed.scheme().isEmpty() && parsed.scheme().size() > 1
        && (!parsed.userInfo().isEmpty())) {
        parsed.setUserInfo(QStringLiteral("***"));
        return parsed.toString();
    }
    // Not a URL we could parse: still hide anything between "//" and "@".
    QString text = url;
    text.replace(QRegularExpression(QStringLiteral("//[^/@]*@")), QStringLiteral("//***@"));
    return text;
}

bool QRecorderConfig::load(const QString &file, QStringList *errors)
{
    QStringList problems;
    if (!QFileInfo::exists(file)) {
        if (errors)
            *errors << QStringLiteral("Settings file not found: %1").arg(file);
        return false;
    }
    QSettings ini(file, QSettings::IniFormat);
    const QDir base = QFileInfo(file).absoluteDir();
    settingsFile = QFileInfo(file).absoluteFilePath();
    ini.beginGroup(QStringLiteral("recorder"));
    name = ini.value(QStringLiteral("name"), QStringLiteral("Recorder")).toString();
    dvrId = ini.value(QStringLiteral("dvrId"), QStringLiteral("pelk.001")).toString();
    interface = ini.value(QStringLiteral("interface"), QStringLiteral("127.0.0.1")).toString();
    bool ok = false;
    port = ini.value(QStringLiteral("port"), 5000).toInt(&ok);
    // The port after this one is used as well, which rules out 65535. Text that isn't a number
    // clears ok and is reported the same way.
    if (!ok || port < 0 || port > 65534)
        problems << QStringLiteral("[recorder] port must be 0 to 65534");
    login = ini.value(QStringLiteral("login")).toString();
    password = ini.value(QStringLiteral("password")).toString();
    if (login.isEmpty())
        problems << QStringLiteral("[recorder] login is required");
    else if (!fitsAccountField(login))
        problems << QStringLiteral("[recorder] login: at most 29 Latin-1 characters");
    if (password.isEmpty())
        problems << QStringLiteral("[recorder] password is required (there is no built-in one)");
    else if (!fitsAccountField(password))
        problems << QStringLiteral("[recorder] password: at most 29 Latin-1 characters");
    recordFolder = folderSetting(ini, QStringLiteral("recordFolder"), QStringLiteral("rec"), base);
    exportFolder
        = folderSetting(ini, QStringLiteral("exportFolder"), QStringLiteral("export"), base);
    retentionMaxGiB = ini.value(QStringLiteral("retention.maxGiB"), 10.0).toDouble();
    retentionMaxDays = ini.value(QStringLiteral("retention.maxDays"), 30).toInt();
    // The fallback is the member's present value, 2000000 on a fresh object.
    retentionMaxPosEvents = std::clamp(
        ini.value(QStringLiteral("retention.maxPosEvents"), retentionMaxPosEvents).toLongLong(),
        qint64(1), qint64(2000000));
    // The default stands in for an absent key only. Text that isn't a number reads as 0, which the
    // clamp lifts to the lower limit: segmentSeconds=abc gives 1, not 60.
    segmentSeconds = std::clamp(ini.value(QStringLiteral("segmentSeconds"), 60).toInt(), 1, 3600);
    eventPort = ini.value(QStringLiteral("eventPort"), 1234).toInt();
    // Limited in KiB first and then multiplied in 64 bits: 4096 gives 4194304 bytes.
    linkQueueBytes
        = qint64(std::clamp(ini.value(QStringLiteral("linkQueueKiB"), 4096).toInt(), 16, 65536))
        * 1024;
    const int timeoutSeconds
        = std::clamp(ini.value(QStringLiteral("sourceTimeoutSeconds"), 10).toInt(), 1, 120);
    recordRetryMs
        = std::clamp(ini.value(QStringLiteral("recordRetrySeconds"), 30).toInt(), 1, 3600) * 1000;
    maxExports = std::clamp(ini.value(QStringLiteral("maxExports"), 2).toInt(), 1, 64);
    preLoginFrames = std::clamp(ini.value(QStringLiteral("preLoginFrames"), 8).toInt(), 2, 1000);
    preLoginBytes
        = qint64(std::clamp(ini.value(QStringLiteral("preLoginKiB"), 128).toInt(), 64, 65536))
        * 1024;
    preLoginConnections
        = std::clamp(ini.value(QStringLiteral("preLoginConnections"), 256).toInt(), 1, 100000);
    preLoginPerAddress
        = std::clamp(ini.value(QStringLiteral("preLoginPerAddress"), 32).toInt(), 1, 100000);
    ini.endGroup();

    cameras.clear();
    // childGroups lists the groups at the current level, so the recorder group has to be closed by
    // now.
    QStringList groups = ini.childGroups();
    std::vector<int> numbers;
    for (const QString &group : groups) {
        if (!group.startsWith(QLatin1String("camera.")))
            continue;
        bool numeric = false;
        const int n = group.mid(7).toInt(&numeric);
        if (!numeric || n < 0 || n > 255) {
            problems
                << QStringLiteral("[%1]: camera groups are [camera.0] to [camera.255]").arg(group);
            continue;
        }
        numbers.push_back(n);
    }
    // Sorted as numbers, so that camera.2 comes before camera.10.
    std::sort(numbers.begin(), numbers.end());
    for (int n : numbers) {
        ini.beginGroup(QStringLiteral("camera.%1").arg(n));
        QRecorderCameraConfig camera;
        camera.number = n;
        // The default name follows the number in the ini, not the dense one given at the end: a
        // lone [camera.3] is called "Camera 4" but becomes camera 0.
        camera.name
            = ini.value(QStringLiteral("name"), QStringLiteral("Camera %1").arg(n + 1)).toString();
        camera.url = ini.value(QStringLiteral("url")).toString();
        camera.url2 = ini.value(QStringLiteral("url2")).toString();
        camera.record = ini.value(QStringLiteral("record"), true).toBool();
        camera.ptzType = ini.value(QStringLiteral("ptzType"), 0).toInt();
        camera.timeoutMs = timeoutSeconds * 1000;
        camera.motionWindows
            = std::clamp(ini.value(QStringLiteral("motionWindows"), 4).toInt(), 0, 32);
        camera.fisheye = std::clamp(ini.value(QStringLiteral("fisheye"), 0).toInt(), 0, 2);
        // Clearing the lowest bit makes the size even (641 becomes 640), because 4:2:0 pictures
        // hold half as many chroma samples per side.
        camera.width2 = std::clamp(ini.value(QStringLiteral("width2"), 640).toInt(), 16, 4096) & ~1;
        camera.height2
            = std::clamp(ini.value(QStringLiteral("height2"), 360).toInt(), 16, 4096) & ~1;
        // Closed before the url check, whose continue would otherwise leave the next camera's
        // group nested in this one.
        ini.endGroup();
        if (camera.url.isEmpty()) {
            problems << QStringLiteral("[camera.%1] url is required").arg(n);
            continue;
        }
        cameras.push_back(camera);
    }
    // Cameras are numbered densely on the wire: the n-th group is camera n.
    for (size_t i = 0; i < cameras.size(); ++i)
        cameras[i].number = int(i);
    // Replaces what the caller's list held, whereas the missing-file exit adds to it. The fields
    // are filled even when the result is false.
    if (errors)
        *errors = problems;
    return problems.isEmpty();
}
