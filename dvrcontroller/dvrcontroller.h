#pragma once

// QDvrController: the program's recorder controller, a core plug-in named
// "DvrController". It follows the recorder list "object.dvrs" of one owner:
// on every attach of that object it reloads the tree (DvrGetTree) and the
// list (DvrGetList) at once; on DvrChanged it reloads that one recorder
// (DvrGet). A newer command of the same kind cancels the pending one, so the
// newest answer wins. A detach or disconnect empties the mirror.
//
// DvrListChanged reloads tree and list too, but spread out, so that a series
// of changes (a script adding thousands of recorders) does not read the
// whole list once per change: a notice waits kSettleMs, so the notices of a
// quick series are answered by one reload; a notice while a reload is in
// flight lets it finish (its answer is applied) and asks for one more after
// it; and a reload that follows an earlier one of the series waits
// kHoldOffFactor times as long as that one took (at most kMaxHoldOffMs), so
// that reloading takes a bounded share of the serving side's time however
// long the list. A single change is reloaded after kSettleMs; the last
// reload of a series starts after the last notice, so the mirror ends as
// the list is stored.
// In the client (a non-empty own name) every loaded list is handed to the
// video-server connection manager with PelkConnectServers.
//
// Ownership: owned by the plug-in manager (deleteThis), not counted.
// Thread: connect, connectTo and disconnect on the caller's thread; the
// handlers run on the core task-scheduler thread; every member is guarded by
// one recursive mutex, and the notifiers are told after it is released. No
// log lines are written (the records carry recorder passwords).

#include "dvrcontroller/ifdvrcontroller.h"

#include "core/ifmsg.h"
#include "core/notify.h"
#include "core/pluginbase.h"

#include <QElapsedTimer>
#include <QHash>
#include <QRecursiveMutex>

#include <memory>

struct IfApp;
struct IfObjectProxy;
class QCoreCallback;
class QDvrLoadDue;

class QDvrController final : public QPluginBase, public IfDvrController
{
public:
    // How DvrListChanged reloads are spread out (see above).
    static constexpr qint64 kSettleMs = 20;
    static constexpr qint64 kHoldOffFactor = 8;
    static constexpr qint64 kMaxHoldOffMs = 2000;
    // A reload unanswered for this long is taken as lost: the next notice
    // sends a new one in its place.
    static constexpr qint64 kLostLoadMs = 30000;

    // ownName: "kiv" in the client, empty in the server.
    explicit QDvrController(const QString &ownName);
    ~QDvrController() override;
    QDvrController(const QDvrController &) = delete;
    QDvrController &operator=(const QDvrController &) = delete;

    bool queryInterface(const QIfId &id, void **out) override;
    void deleteThis() override { delete this; }

    // IfPlugin
    QString name() override { return QStringLiteral("DvrController"); }
    bool init(IfUnknownInterface *app, const QString &pluginFolder) override;
    void exit() override;

    // IfDvrController
    void connect(const QString &owner) override;
    void connectTo(const QString &owner, const QString &login, const QString &password,
        const QString &proxyAddress, qint32 proxyPort) override;
    void disconnect() override;
    bool isConnected() override;
    QString dvrTree() override;
    QStringList dvrIds() override;
    bool containsDvr(const QString &dvrId) override;
    QDvrInfo dvrInfo(const QString &dvrId) override;
    QDvrConnectInfo connectInfo(const QString &dvrId, qint32 connectionType) override;
    QDvrAlarm dvrAlarm(qint64 alarmId) override;
    IfNotify *dvrChangedNotify() override { return &m_dvrNotify; }
    IfNotify *dvrListNotify() override { return &m_listNotify; }
    bool request(IfCmdBase *command) override;
    bool isLocal() override;

private:
    // Empties the mirror and drops the pending commands; true when the
    // mirror held anything. Under the mutex.
    bool clearMirror();
    // What a detach hands out, to be deleted after the mutex is released:
    // the old callback holder and what its subscriptions are subscribed to.
    // Members are destroyed last first, so the holder unsubscribes while the
    // commands and proxies are still alive.
    struct Detached
    {
        QList<QIfHolder<IfCmd>> commands;
        QList<QIfHolder<IfObjectProxy>> proxies;
        std::unique_ptr<QCoreCallback> callbacks;
        void release();
    };
    // Under the mutex: stops following; the pending commands are cancelled.
    Detached detachLocked(bool *emptied);
    void sendTreeAndList();
    // DvrListChanged: a reload now, later or after the one in flight.
    void onListChanged();
    // The reload after delayMs; nothing when one is scheduled already.
    void scheduleLoad(qint64 delayMs);
    // How long the next reload of a series waits after the last one ended.
    qint64 holdOffMs() const;
    void sendGetTree();
    void sendGetList();
    void sendGetDvr(const QString &dvrId);
    void connectVideoServers();
    void sendVideoServers();

    // Handlers, on the core task-scheduler thread; generation tells a
    // subscription of an earlier connectTo.
    void onProxyMessage(IfMsgBase *message, int code, quint64 generation);
    void onProxyConnection(quint64 generation);
    void onTreeFinished();
    void onListFinished();
    void onDvrFinished(QString dvrId);
    // The recorders become the list's, each under its dvrId (a later record
    // of an id replaces an earlier one). Under the mutex.
    void replaceRecorders(const QList<QDvrInfo> &list);
    void onLoadDue(quint64 generation);
    void onVideoServerConnection();

    IfApp *m_app = nullptr;
    QRecursiveMutex m_mutex;
    QIfHolder<IfObjectProxy> m_proxy;
    const QString m_ownName;
    QNotify m_listNotify;
    QNotify m_dvrNotify;
    // Wakes onLoadDue through the callback holder when a scheduled reload is
    // due; the core task scheduler holds it until then. Declared before the
    // holder, which unsubscribes from it when it goes.
    QIfHolder<QDvrLoadDue> m_loadDue;
    std::unique_ptr<QCoreCallback> m_callbacks;
    QIfHolder<IfObjectProxy> m_videoServerProxy;
    // A recorder of the mirror and the number of the last list that held it.
    struct Mirrored
    {
        QDvrInfo dvr;
        quint64 list = 0;
    };
    QHash<QString, Mirrored> m_dvrs;
    quint64 m_lists = 0; // lists applied
    QHash<qint64, QDvrAlarm> m_alarms;
    QString m_tree;
    QIfHolder<IfCmd> m_pendingTree;
    QIfHolder<IfCmd> m_pendingList;
    QHash<QString, QIfHolder<IfCmd>> m_pendingDvrs;
    QHash<QString, QIfHolder<IfMsg>> m_changeMessages;
    QString m_proxyAddress;
    qint32 m_proxyPort = 0;
    QString m_login;
    QString m_password;
    bool m_local = true;
    quint64 m_generation = 0;
    QElapsedTimer m_clock; // monotonic, since construction
    bool m_loadScheduled = false;
    bool m_loadAgain = false; // a notice came while the reload was in flight
    qint64 m_loadSentMs = 0; // when the reload in flight was sent
    qint64 m_lastLoadEndMs = -1; // when the last reload ended; -1: none yet
    qint64 m_lastLoadMs = 0; // how long it took
};
