/*
 * Carries camera settings and preset names across restarts through the ini file. The constructor
 * reads each camera's group, hands what decodes to the server and then registers a callback that
 * rewrites the presets after a change. Set commands pass through request(), which saves a copy and
 * leaves the answering to others. The list of groups, read once at the start, maps a camera number
 * to its place in the file.
 */
#include "recorder/camerapages.h"

#include "recorder/recorderserver.h"
#include "recorder/vcaanalyzer.h"

#include "messages/pelk_messages/pelkmessages.h"
#include "messages/videolink_messages/videolinkmessages.h"

#include <QSettings>

namespace {

const QString kCameraInfoKey = QStringLiteral("pelk.cameraInfo");
const QString kChannelSettingsKey = QStringLiteral("pelk.channelSettings");
// A key per preset under it: the number, with the name as its value.
const QString kPresetsKey = QStringLiteral("pelk.presets");

// The camera number at the end of a channel path, or -1 when the path is not a video channel of
// this recorder. "video..live..0..dvr1..2" splits into five parts and gives 2 for dvrId "dvr1".
// The second and third parts are not looked at, and the caller checks the range.
int cameraOf(const QString &path, const QString &dvrId)
{
    const QStringList parts = path.split(QStringLiteral(".."));
    if (parts.size() != 5 || parts[0] != QLatin1String("video") || parts[3] != dvrId)
        return -1;
    bool ok = false;
    const int n = parts[4].toInt(&ok);
    return ok ? n : -1;
}

} // namespace

QRecorderCameraPages::QRecorderCameraPages(QRecorderServer *server)
    : m_server(server)
{
    // Without a settings file the group list stays empty, so request() finds no camera in range
    // and nothing is ever written.
    const QString file = server->config().settingsFile;
    if (file.isEmpty())
        return;
    QSettings ini(file, QSettings::IniFormat);
    m_groups = qRecorderCameraGroups(ini);
    for (int n = 0; n < m_groups.size() && n < server->cameraCount(); ++n) {
        ini.beginGroup(m_groups[n]);
        const QByteArray info = QByteArray::fromBase64(ini.value(kCameraInfoKey).toByteArray());
        const QByteArray settings
            = QByteArray::fromBase64(ini.value(kChannelSettingsKey).toByteArray());
        QMap<qint32, QString> presets;
        ini.beginGroup(kPresetsKey);
        for (const QString &key : ini.childKeys()) {
            bool ok = false;
            const int preset = key.toInt(&ok);
            if (ok && preset >= 0)
                presets.insert(preset, ini.value(key).toString());
            else
                server->log(QStringLiteral("[%1] %2: preset %3 is not a number; not used")
                                .arg(m_groups[n], kPresetsKey, key));
        }
        ini.endGroup();
        ini.endGroup();
        // Runs before the keeper is registered below, so loading the presets does not write them
        // back to the file.
        server->restorePresets(n, presets);
        QPelkCameraInfo i;
        // A missing value means that nothing was kept and is passed over silently; one that is
        // present but does not decode is logged.
        if (!info.isEmpty()) {
            if (decodeVideoLink(info.constData(), info.size(), i))
                server->setCameraInfo(n, i);
            else
                server->log(QStringLiteral("[%1] %2 does not read; not used")
                                .arg(m_groups[n], kCameraInfoKey));
        }
        QPelkVideoChannelSettings s;
        if (!settings.isEmpty()) {
            if (decodeVideoLink(settings.constData(), settings.size(), s))
                server->setChannelSettings(n, s);
            else
                server->log(QStringLiteral("[%1] %2 does not read; not used")
                                .arg(m_groups[n], kChannelSettingsKey));
        }
    }
    // The callback captures this object, so the destructor has to take it back from the server.
    server->setPresetsKeeper([this](int camera) { keepPresets(camera); });
}

QRecorderCameraPages::~QRecorderCameraPages()
{
    m_server->setPresetsKeeper({});
}

void QRecorderCameraPages::keepPresets(int camera)
{
    if (camera < 0 || camera >= m_groups.size())
        return;
    QSettings ini(m_server->config().settingsFile, QSettings::IniFormat);
    ini.beginGroup(m_groups[camera]);
    // Clears the whole subgroup first, since writing only the current presets would leave deleted
    // ones in the file.
    ini.remove(kPresetsKey);
    ini.beginGroup(kPresetsKey);
    const QMap<qint32, QString> presets = m_server->presets(camera);
    for (auto it = presets.begin(); it != presets.end(); ++it)
        ini.setValue(QString::number(it.key()), it.value());
    ini.endGroup();
    ini.endGroup();
    // Writes now rather than at some later time, so that status() can report a failed write.
    ini.sync();
    if (ini.status() != QSettings::NoError)
        m_server->log(QStringLiteral("Can't keep camera %1's presets in %2")
                          .arg(camera)
                          .arg(m_server->config().settingsFile));
}

// Returns false on every path, also after saving, because true would claim the command and keep it
// from the link that answers it.
bool QRecorderCameraPages::request(const QRecorderRequest &command, QRecorderAnswer *)
{
    const bool info = command.type == IfPelkSetCameraInfo::kId;
    const bool settings = command.type == IfPelkSetVideoChannelSettings::kId;
    if (!info && !settings)
        return false;
    const int camera = cameraOf(command.path, m_server->config().dvrId);
    if (camera < 0 || camera >= m_groups.size())
        return false;
    // Only the inner record is kept, encoded afresh, because that is the form the constructor
    // decodes. It stays empty when the request cannot be read.
    QByteArray kept;
    if (info) {
        QPelkSetCameraInfoRequest req;
        if (decodeVideoLink(command.data, command.size, req))
            kept = encodeVideoLink(req.info);
    } else {
        QPelkSetVideoChannelSettingsRequest req;
        if (decodeVideoLink(command.data, command.size, req))
            kept = encodeVideoLink(req.settings);
    }
    if (kept.isEmpty())
        return false; // the link refuses it
    QSettings ini(m_server->config().settingsFile, QSettings::IniFormat);
    // The slash separates group and key in QSettings, so this is the entry the constructor finds
    // through beginGroup().
    ini.setValue(
        m_groups[camera] + QLatin1Char('/') + (info ? kCameraInfoKey : kChannelSettingsKey),
        QString::fromLatin1(kept.toBase64()));
    ini.sync();
    if (ini.status() != QSettings::NoError)
        m_server->log(QStringLiteral("Can't keep camera %1's settings in %2")
                          .arg(camera)
                          .arg(m_server->config().settingsFile));
    // The link answers and holds them for this run.
    return false;
}
