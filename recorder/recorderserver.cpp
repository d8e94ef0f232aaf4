/*
 * Binds the port pair, admits connections up to the pre-login bounds and hands each admitted
 * socket to a new link, which comes back here for the login check, the description and the shared
 * per-camera state. Commands are offered to the object groups in turn, and changes that clients
 * must hear of leave through the published signal as ready-made message bodies. Camera and group
 * threads enter only through signalChanged and notify, which queue under one mutex; a queued flush
 * then delivers on the server's own thread. The remaining state has no lock, so it belongs to that
 * thread. Call listen once, after construction, before expecting connections.
 */
#include "recorder/recorderserver.h"

#include "recorder/recordercamera.h"
#include "recorder/recorderexports.h"
#include "recorder/recorderlink.h"

#include "messages/videolink_messages/videolinkmessages.h"

#include "framework/generalmessages.h"

#include <QDateTime>
#include <QFileInfo>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtEndian>

#include <algorithm>
#include <utility>

namespace {

// Wall-clock time, which can step backwards when the system clock is set; logRepeated allows for
// that.
qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

// Compares in time that does not depend on where the texts differ.
bool sameText(const QString &a, const QString &b)
{
    const QByteArray x = a.toUtf8(), y = b.toUtf8();
    // The loop runs over the longer text and pads the shorter with zeros, so it never stops at a
    // mismatch. The padding alone would make "ab" equal to "ab" followed by a NUL character; the
    // length bit set in diff beforehand keeps them different.
    const int n = std::max(x.size(), y.size());
    unsigned diff = x.size() != y.size() ? 1u : 0u;
    for (int i = 0; i < n; ++i)
        diff |= unsigned(quint8(i < x.size() ? x[i] : 0) ^ quint8(i < y.size() ? y[i] : 0));
    return diff == 0;
}

QString escaped(const QString &text)
{
    return text.toHtmlEscaped();
}

} // namespace

// m_exports takes its camera count from m_cameras, not from the parameter, which has already been
// moved from. That works because m_cameras is declared before m_exports in the class; keep that
// order.
QRecorderServer::QRecorderServer(const QRecorderConfig &config,
    std::vector<QRecorderCamera *> cameras, QRecorderArchive *archive, LogCallback log,
    QObject *parent)
    : QObject(parent)
    , m_config(config)
    , m_cameras(std::move(cameras))
    , m_archive(archive)
    , m_exports(
          std::make_unique<QRecorderExports>(archive, config.exportFolder, int(m_cameras.size())))
    , m_log(std::move(log))
{
    m_exports->setMaxRunning(config.maxExports);
}

// QObject would delete its children too, but only after this class's members are destroyed.
// Deleting the links here lets their destructors still use the server's state.
QRecorderServer::~QRecorderServer()
{
    // The links unsubscribe from the cameras before the cameras go.
    qDeleteAll(findChildren<QRecorderLink *>(QString(), Qt::FindDirectChildrenOnly));
}

void QRecorderServer::log(const QString &line) const
{
    if (m_log)
        m_log(line);
}

// Gives null for a number outside 0 to cameraCount() - 1, so numbers taken from requests can be
// passed in, provided the caller checks the result.
QRecorderCamera *QRecorderServer::camera(int n) const
{
    return n >= 0 && n < int(m_cameras.size()) ? m_cameras[size_t(n)] : nullptr;
}

bool QRecorderServer::listen()
{
    QHostAddress address;
    if (!address.setAddress(m_config.interface)) {
        log(QStringLiteral("[recorder] interface must be a numeric address: %1")
                .arg(m_config.interface));
        return false;
    }
    m_video = new QTcpServer(this);
    m_control = new QTcpServer(this);
    bool ok = false;
    // A configured port is tried once, as it stands. With port 0 the system picks the video port
    // and the next number must happen to be free as well, hence the repeated attempts.
    if (m_config.port != 0) {
        ok = m_video->listen(address, quint16(m_config.port))
            && m_control->listen(address, quint16(m_config.port + 1));
    } else {
        // The first free pair of ports the system gives.
        for (int attempt = 0; attempt < 50 && !ok; ++attempt) {
            // A server that is already listening can't listen again, so the video port of the
            // failed attempt is given up first.
            m_video->close();
            // Port 65535 has no successor for the control port, so it counts as a failed attempt.
            if (!m_video->listen(address, 0) || m_video->serverPort() >= 65535)
                continue;
            ok = m_control->listen(address, quint16(m_video->serverPort() + 1));
        }
    }
    // If the video server is listening, it was the control port that failed, and this picks whose
    // error text is reported.
    if (!ok) {
        log(QStringLiteral("Can't listen on %1 port %2 and %3: %4")
                .arg(m_config.interface)
                .arg(m_config.port)
                .arg(m_config.port + 1)
                .arg(m_video->isListening() ? m_control->errorString() : m_video->errorString()));
        return false;
    }
    // Only the video port is stored, since controlPort() derives the other as one more. It is read
    // back from the socket because the configured value may be 0.
    m_videoPort = m_video->serverPort();
    connect(m_video, &QTcpServer::newConnection, this, [this] { accept(m_video, true); });
    connect(m_control, &QTcpServer::newConnection, this, [this] { accept(m_control, false); });
    log(QStringLiteral("Listening on ports %1 %2").arg(m_videoPort).arg(m_videoPort + 1));
    return true;
}

void QRecorderServer::accept(QTcpServer *server, bool video)
{
    // One newConnection signal can stand for several waiting sockets, so the queue is drained.
    while (QTcpSocket *socket = server->nextPendingConnection()) {
        const QString address = socket->peerAddress().toString();
        int &fromAddress = m_preLogin[address];
        // The bounds are tested before this socket is counted: with preLoginPerAddress at 4, an
        // address that has four links waiting to log in is refused its fifth.
        if (m_preLoginTotal >= m_config.preLoginConnections
            || fromAddress >= m_config.preLoginPerAddress) {
            // Looking the address up created an entry with count 0. It is removed again so that
            // refused peers don't make the hash grow; fromAddress is invalid from here on and must
            // not be used on this path.
            if (fromAddress == 0)
                m_preLogin.remove(address);
            socket->abort();
            socket->deleteLater();
            // One line every few seconds, however fast they come.
            ++m_refused;
            const qint64 now = nowMs();
            // m_refusedLoggedMs starts at 0, so the first refusal is logged at once. With refusals
            // at 0, 1, 2 and 6 seconds, the first line says 1 and the second, at 6 seconds, says
            // 3.
            if (now - m_refusedLoggedMs >= 5000) {
                log(QStringLiteral("%1 connections refused: too many not logged in (last from %2)")
                        .arg(m_refused)
                        .arg(address));
                m_refused = 0;
                m_refusedLoggedMs = now;
            }
            continue;
        }
        // Both counts go up before the link exists, so that preLoginEnded finds them whenever the
        // link reports. Each admitted link must lead to one such call, or its place stays taken.
        ++fromAddress;
        ++m_preLoginTotal;
        new QRecorderLink(this, socket, video);
    }
}

void QRecorderServer::logRepeated(const QString &address, const QString &kind, const QString &line)
{
    const qint64 now = nowMs();
    // The sweep runs only once the table is large, and it spares entries with a skipped count,
    // since that number has still to be told.
    if (m_repeats.size() > 4096) {
        // Peers gone quiet are forgotten.
        for (auto it = m_repeats.begin(); it != m_repeats.end();)
            it = now - it->loggedMs > kRepeatMs && it->skipped == 0 ? m_repeats.erase(it) : ++it;
    }
    const QString key = address + QLatin1Char('\n') + kind;
    auto it = m_repeats.find(key);
    if (it == m_repeats.end()) {
        m_repeats.insert(key, Repeat {now, 0});
        return log(line);
    }
    // The second test covers a clock set back: the line is then written instead of being held
    // until the old time is reached again. For lines at 0, 1000, 2000 and 6000 ms, the first is
    // written, two are counted, and the last says "(2 more like it)".
    if (now - it->loggedMs < kRepeatMs && now >= it->loggedMs) {
        ++it->skipped;
        return;
    }
    const int skipped = std::exchange(it->skipped, 0);
    it->loggedMs = now;
    log(skipped == 0 ? line : QStringLiteral("%1 (%2 more like it)").arg(line).arg(skipped));
}

// Undoes one admission by accept. An unknown address changes nothing, so the total stays the sum
// of the per-address counts; an entry that reaches zero is erased, so the hash holds only
// addresses with links still waiting.
void QRecorderServer::preLoginEnded(const QString &address)
{
    auto it = m_preLogin.find(address);
    if (it == m_preLogin.end())
        return;
    --m_preLoginTotal;
    if (--*it <= 0)
        m_preLogin.erase(it);
}

bool QRecorderServer::checkLogin(
    const QString &address, const QString &login, const QString &password)
{
    const qint64 now = nowMs();
    Throttle &t = m_throttle[address];
    if (t.lockedUntilMs > now) {
        // Goes through logRepeated, so an address that keeps trying while locked can't fill the
        // log.
        logRepeated(address, QStringLiteral("locked"),
            QStringLiteral("(%1) login refused: too many failed logins").arg(address));
        return false;
    }
    // The single & is deliberate: && would skip the password comparison when the login is wrong,
    // and the time taken would then tell which of the two failed.
    const bool ok = sameText(login, m_config.login) & sameText(password, m_config.password);
    if (ok) {
        m_throttle.remove(address);
        return true;
    }
    // The window starts at its first failure and does not slide; a failure more than a minute
    // after that start opens a new one with the count at zero.
    if (now - t.windowStartMs > 60000) {
        t.windowStartMs = now;
        t.failures = 0;
    }
    // Failures at 0, 10, 20, 30 and 40 seconds lock the address at the fifth, until 70 seconds.
    // The count restarts at zero, so five more failures are needed for the next lock.
    if (++t.failures >= kMaxFailures) {
        t.lockedUntilMs = now + kLockSeconds * 1000;
        t.failures = 0;
        t.windowStartMs = now;
    }
    // The login is named, the password never.
    log(QStringLiteral("(%1) login refused for \"%2\"").arg(address, login.left(29)));
    return false;
}

void QRecorderServer::signalChanged(int camera, bool lost)
{
    // Handed over under a lock of ours, so that what orders it is in plain
    // sight of the thread checkers; Qt's queue only wakes the server.
    bool post = false;
    {
        std::lock_guard<std::mutex> lock(m_signalMutex);
        // Only the change that finds the list empty posts a flush; later ones ride along with it.
        // The test and the append must stay under the same lock, or a change could be left with no
        // flush to deliver it.
        post = m_signalChanges.empty();
        m_signalChanges.emplace_back(camera, lost);
    }
    if (post)
        QMetaObject::invokeMethod(this, "flushSignals", Qt::QueuedConnection);
}

void QRecorderServer::flushSignals()
{
    std::vector<std::pair<int, bool>> changes;
    {
        // Swapping the list out keeps the lock short and leaves it free while the signal is
        // emitted, so a slot may call signalChanged again without a deadlock. Changes are told in
        // the order they came.
        std::lock_guard<std::mutex> lock(m_signalMutex);
        changes.swap(m_signalChanges);
    }
    for (const auto &change : changes)
        emit cameraSignal(change.first, change.second);
}

void QRecorderServer::notify(
    const QString &path, const QIfId &type, const QByteArray &data, std::function<void()> then)
{
    bool post = false;
    {
        std::lock_guard<std::mutex> lock(m_signalMutex);
        // A full list is not empty, so a dropped notification posts nothing, and its then is never
        // run.
        post = m_notifications.empty();
        if (m_notifications.size() < size_t(kMaxWaitingNotifications))
            m_notifications.push_back({path, type, data, std::move(then)});
    }
    if (post)
        QMetaObject::invokeMethod(this, "flushNotifications", Qt::QueuedConnection);
}

void QRecorderServer::flushNotifications()
{
    std::vector<Notification> pending;
    {
        std::lock_guard<std::mutex> lock(m_signalMutex);
        pending.swap(m_notifications);
    }
    // Runs without the lock, so a then may call notify: its message lands in the emptied list and
    // posts a flush of its own.
    for (const Notification &n : pending) {
        publish(n.type, n.path, n.data);
        if (n.then)
            n.then();
    }
}

void QRecorderServer::setEventServer(const QString &address, int port, const QString &password)
{
    // Setting the same account again emits nothing. Otherwise all three values are stored before
    // the signal, so a slot that calls eventServer reads the new account whole.
    if (address == m_eventAddress && port == m_eventPort && password == m_eventPassword)
        return;
    m_eventAddress = address;
    m_eventPort = port;
    m_eventPassword = password;
    emit eventServerChanged();
}

void QRecorderServer::eventServer(QString *address, int *port, QString *password) const
{
    *address = m_eventAddress;
    *port = m_eventPort;
    *password = m_eventPassword;
}

// Until settings are stored for a camera, the answer is built from defaults and its configured
// name. Those defaults are not stored, and a camera number out of range gets them with the name
// left as constructed.
QPelkVideoChannelSettings QRecorderServer::channelSettings(int camera) const
{
    auto it = m_settings.find(camera);
    if (it != m_settings.end())
        return *it;
    QPelkVideoChannelSettings s;
    s.enabled = true;
    if (QRecorderCamera *c = this->camera(camera))
        s.name = c->config().name;
    s.primaryResolution = 0;
    s.secondaryResolution = 0;
    s.codec = 0;
    return s;
}

QString QRecorderServer::schema() const
{
    const int n = cameraCount();
    // One character per camera, the character's place being the camera number: three cameras give
    // "111", and if only the middle one lacks audio the audio mask is "101".
    const QString mask(n, QLatin1Char('1'));
    QString audioMask;
    for (int i = 0; i < n; ++i)
        audioMask += m_cameras[size_t(i)]->hasAudio() ? QLatin1Char('1') : QLatin1Char('0');
    QString text = QStringLiteral("<device name=\"%1\" icon=\"dvr\">\n <config>\n")
                       .arg(escaped(m_config.name));
    text += QStringLiteral("  <item object=\"pelkAviExport.0\" view=\"export\" name=\"AVI "
                           "export\" icon=\"\"/>\n");
    for (const IfRecorderObjectGroup *group : m_groups)
        text += group->configItems();
    text += QStringLiteral(" </config>\n <types>\n");
    text += QStringLiteral("  <type id=\"video\" name=\"Video\" shortcut=\"0\" configOnly=\"0\" "
                           "liveMask=\"%1\" archMask=\"%1\" archMask2=\"\">\n")
                .arg(mask);
    // A camera's item tells the count of its motion windows, a fisheye lens,
    // and the folder its AVI exports go to (the export root, which the
    // console's export proposes; left out when a ";" would split it).
    const QString exportRoot = QFileInfo(m_config.exportFolder).canonicalFilePath();
    for (int i = 0; i < n; ++i) {
        const QRecorderCameraConfig &camera = m_cameras[size_t(i)]->config();
        QStringList properties {QStringLiteral("motionWindows=%1").arg(camera.motionWindows)};
        if (camera.fisheye)
            properties << QStringLiteral("fisheye=%1").arg(camera.fisheye);
        // canonicalFilePath gives an empty string for a folder that does not exist, and the
        // property is left out then too.
        if (!exportRoot.isEmpty() && !exportRoot.contains(QLatin1Char(';')))
            properties << QStringLiteral("exportFolder=") + exportRoot;
        // The name and the properties go into one arg call, which fills both places in a single
        // pass; in separate calls, a camera name containing "%3" would be taken for a placeholder.
        text += QStringLiteral("   <item number=\"%1\" name=\"%2\" properties=\"%3\" "
                               "configView=\"PelkCameraConfig\"/>\n")
                    .arg(i)
                    .arg(escaped(camera.name), escaped(properties.join(QLatin1Char(';'))));
    }
    text += QStringLiteral("  </type>\n");
    if (audioMask.contains(QLatin1Char('1'))) {
        text += QStringLiteral("  <type id=\"audio\" name=\"Audio\" shortcut=\"0\" "
                               "configOnly=\"0\" liveMask=\"%1\" archMask=\"%1\" "
                               "archMask2=\"\">\n")
                    .arg(audioMask);
        for (int i = 0; i < n; ++i)
            if (audioMask[i] == QLatin1Char('1'))
                text += QStringLiteral("   <item number=\"%1\" name=\"%2\" properties=\"\" "
                                       "configView=\"\"/>\n")
                            .arg(i)
                            .arg(escaped(m_cameras[size_t(i)]->config().name));
        text += QStringLiteral("  </type>\n");
    }
    for (const IfRecorderObjectGroup *group : m_groups)
        text += group->types();
    text += QStringLiteral(" </types>\n <accessRights/>\n</device>\n");
    return text;
}

// Groups are asked in the order they were added, and those after the first taker never see the
// message, so the order decides if two would take the same one.
bool QRecorderServer::serveMessage(const QRecorderRequest &message)
{
    for (IfRecorderObjectGroup *group : m_groups)
        if (group->message(message))
            return true;
    return false;
}

bool QRecorderServer::serveObject(const QRecorderRequest &request, QRecorderAnswer *answer)
{
    for (IfRecorderObjectGroup *group : m_groups)
        if (group->request(request, answer))
            return true;
    return false;
}

namespace {

// Lays out the type id, the path's length in bytes as a 32-bit little-endian number, the path in
// UTF-16 without a terminator, then the data. The length counts bytes, not characters: the path
// "ab" gives 4.
QByteArray messageBody(const QIfId &type, const QString &path, const QByteArray &data)
{
    QByteArray body = type.toBytes();
    QByteArray pathField(4, Qt::Uninitialized);
    qToLittleEndian<qint32>(path.size() * 2, pathField.data());
    pathField.append(reinterpret_cast<const char *>(path.utf16()), path.size() * 2);
    return body + pathField + data;
}

QByteArray presetNameData(qint32 preset, const QString &name)
{
    QPtzSetPresetName m;
    m.preset = preset;
    m.name = name;
    return encodeVideoLink(m);
}

} // namespace

void QRecorderServer::publish(const QIfId &type, const QString &path, const QByteArray &data)
{
    emit published(messageBody(type, path, data));
}

QString QRecorderServer::cameraPath(int camera) const
{
    return QStringLiteral("video..live..0..%1..%2").arg(m_config.dvrId).arg(camera);
}

// Returns true when the name is in place afterwards, changed or not. On a change the map is
// updated first, then the message goes out, and the keeper is called last, so it can read the new
// state through presets().
bool QRecorderServer::setPresetName(int camera, qint32 preset, const QString &name)
{
    QMap<qint32, QString> &presets = m_presets[camera];
    // The count matters only for a new number: with 256 presets kept, an existing one can still be
    // renamed.
    if (preset < 0 || name.size() > kMaxPresetName
        || (!presets.contains(preset) && presets.size() >= kMaxPresets)) {
        log(QStringLiteral("Camera %1: preset %2 not kept (numbers from 0, at most %3 presets "
                           "of at most %4 characters)")
                .arg(camera)
                .arg(preset)
                .arg(kMaxPresets)
                .arg(kMaxPresetName));
        return false;
    }
    // The contains test is needed because value() gives an empty name for an unknown preset;
    // without it, a new preset saved without a name would look unchanged and be lost.
    if (presets.contains(preset) && presets.value(preset) == name)
        return true;
    presets[preset] = name;
    publish(IfPtzSetPresetNameMsg::kId, cameraPath(camera), presetNameData(preset, name));
    if (m_presetsKeeper)
        m_presetsKeeper(camera);
    return true;
}

void QRecorderServer::removePresetName(int camera, qint32 preset)
{
    auto it = m_presets.find(camera);
    // remove gives the number of entries taken out, so deleting an unknown preset sends no message
    // and doesn't call the keeper.
    if (it == m_presets.end() || !it->remove(preset))
        return;
    QPtzDelPresetName m;
    m.preset = preset;
    publish(IfPtzDelPresetNameMsg::kId, cameraPath(camera), encodeVideoLink(m));
    if (m_presetsKeeper)
        m_presetsKeeper(camera);
}

void QRecorderServer::restorePresets(int camera, const QMap<qint32, QString> &presets)
{
    QMap<qint32, QString> &kept = m_presets[camera];
    kept.clear();
    // Replaces what the camera had. The map runs by ascending number, so if there are too many the
    // lowest are kept; invalid entries are passed over and don't use up a place.
    for (auto it = presets.begin(); it != presets.end() && kept.size() < kMaxPresets; ++it)
        if (it.key() >= 0 && it.value().size() <= kMaxPresetName)
            kept.insert(it.key(), it.value());
}

QList<QByteArray> QRecorderServer::presetMessages() const
{
    QList<QByteArray> bodies;
    for (int camera = 0; camera < cameraCount(); ++camera) {
        const QMap<qint32, QString> presets = m_presets.value(camera);
        // Builds the same bodies setPresetName publishes, so a new link learns presets in the form
        // in which later changes arrive. A camera without presets adds nothing.
        for (auto it = presets.begin(); it != presets.end(); ++it)
            bodies.append(messageBody(IfPtzSetPresetNameMsg::kId, cameraPath(camera),
                presetNameData(it.key(), it.value())));
    }
    return bodies;
}
