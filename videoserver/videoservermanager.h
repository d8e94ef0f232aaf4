#pragma once

// QVideoServerManager: the video-server connection plug-in, a core plug-in
// named "VideoServer" that the console and the server load from
// "coreplugins".
//
// In the console it serves the connection manager
// "object.PelkConnectionManager..kiv": the recorder controller hands it the
// recorders with PelkConnectServers (one id and one entry per recorder: the
// video link's address, through the server's message proxy or straight, and
// the account); PelkSetServer (refused with InvalidArgument for an empty
// address), PelkDelServer, PelkConnectServer and
// PelkCloseServer change single entries, PelkGetServerList lists them
// (passwords answered empty), PelkGetServerStates, PelkGetServerStates2 and
// PelkGetServerState answer "Connected" or a text with "Connecting". Every
// entry whose recorder the controller knows is served (QRecorderConnection):
// its description, cameras and objects, and the links to it.
//
// In the server (which has the recorder store, "DvrManager") it follows the
// recorder controller's list itself and opens the links straight with each
// record's administrator account, so that the HTTP API's video and audio
// streams reach the cameras.
//
// The option "videoServer.enabled" 0 leaves it idle.
//
// Ownership: owned by the plug-in manager (deleteThis). Thread: every
// operation and handler on the core task-scheduler thread; commands are
// taken on any thread and queued there.

#include "videoserver/recorderconnection.h"

#include "messages/pelk_messages/pelkserverrecords.h"

#include "core/ifobjectproxy.h"
#include "core/pluginbase.h"

#include <QMap>
#include <QStringList>

#include <memory>
#include <utility>
#include <vector>

class QCoreCallback;
struct IfApp;
struct IfDvrController;

class QVideoServerManager final : public QPluginBase, public IfObjectProxyObserver
{
public:
    static constexpr const char *kManagerName = "object.PelkConnectionManager";
    // Option (default 1): 0 leaves the plug-in idle.
    static constexpr const char *kEnabledOption = "videoServer.enabled";
    // The most entries the manager takes: a large site's recorders and room
    // to spare.
    static constexpr int kMaxServers = 10000;

    QVideoServerManager();
    ~QVideoServerManager() override;
    QVideoServerManager(const QVideoServerManager &) = delete;
    QVideoServerManager &operator=(const QVideoServerManager &) = delete;

    bool queryInterface(const QIfId &id, void **out) override;
    void deleteThis() override { delete this; }

    // IfPlugin
    QString name() override { return QStringLiteral("VideoServer"); }
    bool init(IfUnknownInterface *app, const QString &pluginFolder) override;
    void start() override;
    void stop() override;
    void exit() override;

    // IfObjectProxyObserver (the manager object)
    void takeCommand(IfMsgBase *command) override;
    bool attach(IfObjectProxyService *service) override;
    bool attachPath(IfObjectManager *, const QString &) override { return false; }
    bool detach() override;

private:
    struct Entry
    {
        QPelkServerInfo server;
        bool open = true;
        std::shared_ptr<QRecorderConnection> connection;
        QString schema;
    };

    void handle(IfMsgBase *command);
    void setServer(const QString &id, const QPelkServerInfo &server, bool open);
    void removeServer(const QString &id);
    // (Re)opens or closes the entry's connection as its entry and record say.
    void refresh(const QString &id);
    // Within a batch (a whole list of recorders), refresh registers every
    // recorder's device first and the batch's end serves them, in order:
    // the console's device lists hold a large site's recorders after a
    // fraction of the time serving them takes.
    void beginBatch();
    void endBatch();
    void closeAll();
    QString stateOf(const QString &id) const;
    void followList();
    void log(const QString &text);
    void offerManagerPage(bool offered);

    IfApp *m_app = nullptr;
    IfDvrController *m_controller = nullptr;
    bool m_serverSide = false;
    QIfHolder<IfObjectProxyService> m_service;
    QMap<QString, Entry> m_entries;
    QStringList m_order;
    int m_nextId = 1;
    std::unique_ptr<QCoreCallback> m_callbacks;
    bool m_batching = false;
    // The connections described in the current batch, to be served.
    std::vector<std::pair<QString, std::shared_ptr<QRecorderConnection>>> m_unserved;
};
