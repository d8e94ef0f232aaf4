#pragma once

// QNetworkCmdDispatcher: the application's outgoing command dispatcher.
// Entries are spread round-robin over the queues (option "networkCmdQueues",
// default 2, at least 1); each queue works one entry at a time, strictly in
// the order dispatched to it, while different queues work in parallel. The
// connections are made by its network plug-in on the network thread.
//
// Ownership and lifecycle: built by the framework's application module at
// "> Network start", before the network manager starts, and deleted at
// "> Network exit", after the manager has stopped. It owns its plug-in and
// adds it to the network manager. Entries still waiting when it is deleted
// are released without being completed.
//
// Thread: dispatch, hasEntries and takeEntry from any thread, under one
// recursive mutex.

#include "framework/ifnetworkcmddispatcher.h"

#include "core/ifunknown.h"
#include "core/notify.h"

#include <QList>
#include <QRecursiveMutex>
#include <QVector>

#include <memory>

struct IfApp;
class QNetworkCmdDispatcherPlugin;

struct QNetworkCmdDispatchEntry
{
    QString path;
    QIfHolder<IfMsgBase> command; // a command or a message; null for an empty entry
    QString address;
    qint32 port = 0;
    QString login;
    QString password; // never logged
    qint64 timeoutMs = 0;
    qint32 loginKind = IfNetworkCmdDispatcher::MessageLogin;
    qint32 tag = 0;

    bool isEmpty() const { return command.isNull(); }
};

class QNetworkCmdDispatcher final : public IfNetworkCmdDispatcher
{
public:
    static constexpr int kDefaultQueues = 2;

    explicit QNetworkCmdDispatcher(IfApp *app);
    ~QNetworkCmdDispatcher() override;
    QNetworkCmdDispatcher(const QNetworkCmdDispatcher &) = delete;
    QNetworkCmdDispatcher &operator=(const QNetworkCmdDispatcher &) = delete;

    void dispatch(const QString &path, IfMsgBase *command, const QString &address, qint32 port,
        const QString &login, const QString &password, qint64 timeoutMs, qint32 loginKind,
        qint32 tag) override;

    bool hasEntries(int queue);
    // The next entry of the queue; an empty one when it has none.
    QNetworkCmdDispatchEntry takeEntry(int queue);

    int queueCount() const { return m_queues.size(); }
    // Told (null, queue) for every new entry.
    QNotify *stateNotify() { return &m_notify; }
    QNetworkCmdDispatcherPlugin *plugin() { return m_plugin.get(); }

    // The number of queues that the option asks for (at least 1).
    static int queueCountOption(IfApp *app);

private:
    IfApp *m_app;
    QNotify m_notify;
    QRecursiveMutex m_mutex;
    QVector<QList<QNetworkCmdDispatchEntry>> m_queues;
    int m_position = 0;
    std::unique_ptr<QNetworkCmdDispatcherPlugin> m_plugin;
};
