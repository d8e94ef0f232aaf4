#pragma once

// The network side of the recorder stand-in: the video port and the control
// and command port (video port + 1) on the configured interface, one
// QRecorderLink per accepted connection, the state that commands change
// (camera info, channel settings, fisheye circles, PTZ presets), the
// login throttle and the bounds on the connections that have not logged in.
//
// Thread: the Qt event loop of the thread that made it (the program's main
// thread); cameras call into the links' queues from their own threads.

#include "recorder/recorderconfig.h"
#include "recorder/recorderobjects.h"

#include "messages/pelk_messages/pelkmessages.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

class QRecorderArchive;
class QRecorderCamera;
class QRecorderExports;
class QRecorderLink;
class QTcpServer;

class QRecorderServer : public QObject
{
    Q_OBJECT
public:
    using LogCallback = std::function<void(const QString &)>;

    QRecorderServer(const QRecorderConfig &config, std::vector<QRecorderCamera *> cameras,
        QRecorderArchive *archive, LogCallback log, QObject *parent = nullptr);
    ~QRecorderServer() override;

    // Listens on both ports; false with a log line when either cannot bind.
    bool listen();
    int videoPort() const { return m_videoPort; }
    int controlPort() const { return m_videoPort + 1; }

    const QRecorderConfig &config() const { return m_config; }
    QRecorderCamera *camera(int n) const;
    int cameraCount() const { return int(m_cameras.size()); }
    QRecorderArchive *archive() const { return m_archive; }
    QRecorderExports *exports() const { return m_exports.get(); }
    // From any thread: the log callback is thread-safe.
    void log(const QString &line) const;
    QString schema() const;

    // The object groups (scheduler, serial ports, POS terminals, ...): each
    // serves its objects' commands and adds its part to the description.
    // Not owned; they outlive the server's links.
    void addObjectGroup(IfRecorderObjectGroup *group) { m_groups.push_back(group); }
    // The answer of the first group that takes the command; false when none
    // does.
    bool serveObject(const QRecorderRequest &request, QRecorderAnswer *answer);
    // Whether a group took the message.
    bool serveMessage(const QRecorderRequest &message);
    // A message to every logged-in control link: type, the path and the
    // data record's bytes.
    void publish(const QIfId &type, const QString &path, const QByteArray &data);
    // The text lines that go with a camera's pictures (live, or from the
    // recording at timeMs): UTF-8, "\n" between lines, empty for none.
    using FrameText = std::function<QByteArray(int camera, qint64 timeMs, bool archive)>;
    void setFrameText(FrameText source) { m_frameText = std::move(source); }
    QByteArray frameText(int camera, qint64 timeMs, bool archive) const
    {
        return m_frameText ? m_frameText(camera, timeMs, archive) : QByteArray();
    }

    // The login check of every link, with the throttle: after kMaxFailures
    // failed logins from one address within a minute, that address is
    // refused without a check for kLockSeconds.
    bool checkLogin(const QString &address, const QString &login, const QString &password);
    static constexpr int kMaxFailures = 5;
    static constexpr int kLockSeconds = 30;

    // A line about a peer: the first of its kind from the address is
    // written, the ones within kRepeatMs after it only counted, and the next
    // one after that says how many were left out.
    void logRepeated(const QString &address, const QString &kind, const QString &line);
    static constexpr int kRepeatMs = 5000;

    // A link from the address logged in or ended before it did.
    void preLoginEnded(const QString &address);

    // The event server's account, from TmConfigureDvr's binServer.
    void setEventServer(const QString &address, int port, const QString &password);
    void eventServer(QString *address, int *port, QString *password) const;

    // State of the commands, per camera.
    QPelkCameraInfo cameraInfo(int camera) const { return m_cameraInfo.value(camera); }
    void setCameraInfo(int camera, const QPelkCameraInfo &info) { m_cameraInfo[camera] = info; }
    QPelkVideoChannelSettings channelSettings(int camera) const;
    void setChannelSettings(int camera, const QPelkVideoChannelSettings &s)
    {
        m_settings[camera] = s;
    }
    void setFisheye(int camera, const QPelkSetFisheyeConfigurationCmdReq &f)
    {
        m_fisheye[qMakePair(camera, f.stream)] = f;
    }
    // The PTZ preset names of a camera (a preset saved without a name has an
    // empty one). A change goes to every logged-in control link as
    // PtzSetPresetNameMsg or PtzDelPresetNameMsg on the camera's live path,
    // and to the keeper; a link that logs in gets presetMessages(). At most
    // kMaxPresets a camera, numbers from 0 and names of at most
    // kMaxPresetName characters; false with a log line for one beyond.
    static constexpr int kMaxPresets = 256;
    static constexpr int kMaxPresetName = 255;
    QMap<qint32, QString> presets(int camera) const { return m_presets.value(camera); }
    bool setPresetName(int camera, qint32 preset, const QString &name);
    void removePresetName(int camera, qint32 preset);
    // What was kept, at start: no message, no keeper.
    void restorePresets(int camera, const QMap<qint32, QString> &presets);
    // Called with the camera after each change of its presets.
    void setPresetsKeeper(std::function<void(int camera)> keeper)
    {
        m_presetsKeeper = std::move(keeper);
    }
    // The bodies of the message frames that tell every camera's presets.
    QList<QByteArray> presetMessages() const;
    // "video..live..0..<dvrId>..<n>".
    QString cameraPath(int camera) const;

    // From any thread: publishes the message on the server's thread, at most
    // kMaxWaitingNotifications waiting (the newest beyond them are dropped):
    // the groups' notifications from threads of their own. then, when given,
    // runs on the server's thread once the message is published.
    void notify(const QString &path, const QIfId &type, const QByteArray &data,
        std::function<void()> then = {});
    static constexpr int kMaxWaitingNotifications = 10000;

    // From any thread: a camera's source was lost or is back; the links
    // tell their streams of it.
    void signalChanged(int camera, bool lost);

signals:
    // Emitted when TmConfigureDvr named the event server.
    void eventServerChanged();
    // On the server's thread, after signalChanged.
    void cameraSignal(int camera, bool lost);
    // After publish: the body of a message frame (type, path, data).
    void published(const QByteArray &messageBody);

private:
    Q_INVOKABLE void flushSignals();
    Q_INVOKABLE void flushNotifications();
    void accept(QTcpServer *server, bool video);

    struct Throttle
    {
        int failures = 0;
        qint64 windowStartMs = 0;
        qint64 lockedUntilMs = 0;
    };

    QRecorderConfig m_config;
    std::vector<QRecorderCamera *> m_cameras;
    std::vector<IfRecorderObjectGroup *> m_groups;
    FrameText m_frameText;
    QRecorderArchive *m_archive;
    std::unique_ptr<QRecorderExports> m_exports;
    LogCallback m_log;
    QTcpServer *m_video = nullptr;
    QTcpServer *m_control = nullptr;
    int m_videoPort = 0;
    QHash<QString, Throttle> m_throttle;
    // Connections not logged in yet, per address and in all; those beyond
    // the settings' bounds are closed at once, and counted for the log.
    struct Repeat
    {
        qint64 loggedMs = 0;
        int skipped = 0;
    };
    QHash<QString, Repeat> m_repeats; // by address and kind
    QHash<QString, int> m_preLogin;
    int m_preLoginTotal = 0;
    int m_refused = 0;
    qint64 m_refusedLoggedMs = 0;
    QString m_eventAddress;
    int m_eventPort = 0;
    QString m_eventPassword;
    QHash<int, QPelkCameraInfo> m_cameraInfo;
    QHash<int, QPelkVideoChannelSettings> m_settings;
    QHash<QPair<int, int>, QPelkSetFisheyeConfigurationCmdReq> m_fisheye;
    QHash<int, QMap<qint32, QString>> m_presets;
    std::function<void(int)> m_presetsKeeper;
    std::mutex m_signalMutex;
    std::vector<std::pair<int, bool>> m_signalChanges; // camera, lost; not yet told
    struct Notification
    {
        QString path;
        QIfId type;
        QByteArray data;
        std::function<void()> then;
    };
    std::vector<Notification> m_notifications; // under m_signalMutex; not yet sent
};
