#pragma once

// QNetworkCmdDispatcherPlugin: the network side of the outgoing command
// dispatcher. It works every queue of its dispatcher on the network thread:
// for each entry it opens a command socket (socket id = queue number),
// connects, logs in (a NetLoginMsg, the 60-byte frame login, or the proxy
// connect record for an at-sign proxy address), sends the command or message,
// waits for its answer and closes the connection, then takes the queue's next
// entry.
//
// Each entry has one time-out, counted from the moment it starts: it covers
// connecting, logging in (or the proxy connect) and the answer. A command
// entry ends when the command finishes (the peer's answer, 6 when the entry's
// time-out passes, the connection's end 8, a refused login 4) or, still
// pending then, with 3 when the connection could not be made or ended before
// the request went out. A message entry ends when the peer acknowledges it,
// when its time-out passes, or when the connection ends.
//
// Every step is logged as "Queue N:<step>", source the entry's type name,
// category "address:port"; passwords are never logged.
//
// Ownership: owned by the dispatcher; added to the network manager by it.
// Thread: every operation on the network thread, with no lock; the
// dispatcher's notifications and the commands' completions reach it as tasks
// on the network scheduler.

#include "framework/ifcmdsocket.h"
#include "framework/ifnetwork.h"
#include "framework/networkcmddispatcher.h"

#include "core/corecallback.h"
#include "core/coretask.h"

#include <atomic>
#include <memory>
#include <vector>

struct IfApp;

class QNetworkCmdDispatcherPlugin final : public IfNetworkPlugin, public IfCmdSocketObserver
{
public:
    QNetworkCmdDispatcherPlugin(IfApp *app, QNetworkCmdDispatcher *dispatcher);
    ~QNetworkCmdDispatcherPlugin() override;
    QNetworkCmdDispatcherPlugin(const QNetworkCmdDispatcherPlugin &) = delete;
    QNetworkCmdDispatcherPlugin &operator=(const QNetworkCmdDispatcherPlugin &) = delete;

    // IfNetworkPlugin
    const char *name() override { return "NetworkCmdDispatcherPlugin"; }
    void init(IfTaskScheduler *scheduler, IfNetworkSocketFactory *sockets,
        IfNetworkServerFactory *servers) override;
    // Starts every idle queue that has entries.
    void connect() override;
    // Ends the entries in progress and closes their sockets; waiting entries
    // stay queued until the next connect or dispatch.
    void disconnect() override;
    void exit() override;

    // IfCmdSocketObserver
    void onCommand(qint32 socketId, const QString &path, IfCmd *command) override;
    void onFrame(qint32 socketId, qint32 type, const char *data, qint32 length) override;
    void onMessage(qint32 socketId, const QString &path, IfMsg *message) override;
    void onStateChanged(qint32 socketId, qint32 state) override;

    // The period of the time-out check of the sockets made from now on (0
    // keeps the socket's own); any thread.
    void setCheckIntervalMs(qint64 ms) { m_checkIntervalMs.store(ms); }
    // Replaces the socket factory given at init; on the network thread.
    void setSocketFactory(IfNetworkSocketFactory *sockets) { m_sockets = sockets; }
    // Whether the queue works an entry; on the network thread.
    bool isBusy(int queue) const;

private:
    struct Queue;
    enum class Phase { Idle, Connecting, LoggingIn, Sent };

    void onNewEntry(IfUnknownObject *parameter, int queue);
    void onCommandFinished(qint32 queue);
    void onEntryTimeout(int queue);
    void startNext(int queue);
    void onConnected(int queue);
    void sendProxyConnect(int queue);
    void sendEntry(int queue);
    void onLoginAnswer(int queue, bool accepted, const QString &refusal);
    void finishEntry(int queue);
    void endEntry(Queue &q);
    void log(int queue, const QString &text);
    Queue *record(qint32 queue) const;

    IfApp *m_app;
    QNetworkCmdDispatcher *m_dispatcher;
    IfTaskScheduler *m_scheduler = nullptr;
    IfNetworkSocketFactory *m_sockets = nullptr;
    std::vector<std::unique_ptr<Queue>> m_queues;
    // Set while disconnecting and after exit: a finished entry does not pull
    // the next one.
    bool m_holding = false;
    std::atomic<qint64> m_checkIntervalMs {0};
    std::unique_ptr<QCoreCallback> m_callbacks; // last: disconnected first
};
