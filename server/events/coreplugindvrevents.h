#pragma once

// The recorder events plug-in "DvrEvents": the server's hub for recorder
// events. It owns the event queue, fed by the recorder event server, by
// DvrEventNotify messages to "object.events" and by the core log's
// notifications (it is the log's notification sink); hands the queue to the
// events database, which stores and publishes; and, with the server flag,
// owns the event journal and the recorder event server on the network
// thread. At init the journal is read back into the queue, so that events
// acknowledged before an unclean end are stored now.
//
// Options: "dvrEvents.queueLimit" (default 100000) bounds the queue.
//
// Threads: init and exit on the core task scheduler; postEvent and the sink
// on any thread.

#include "server/events/dvreventqueue.h"

#include "core/ifapplog.h"
#include "core/pluginbase.h"

#include <QCoreApplication>

#include <memory>

class QDvrEventJournal;
class QDvrEventsServer;
struct IfApp;

class QCorePluginDvrEvents final : public QPluginBase, public IfLogNotificationSink
{
    Q_DECLARE_TR_FUNCTIONS(QCorePluginDvrEvents)
public:
    QCorePluginDvrEvents(const QString &owner, qint32 serverFlag);
    ~QCorePluginDvrEvents() override;
    QCorePluginDvrEvents(const QCorePluginDvrEvents &) = delete;
    QCorePluginDvrEvents &operator=(const QCorePluginDvrEvents &) = delete;

    bool queryInterface(const QIfId &id, void **out) override;
    void deleteThis() override { delete this; }
    QString name() override { return QStringLiteral("DvrEvents"); }
    bool init(IfUnknownInterface *app, const QString &pluginFolder) override;
    void exit() override;

    // Queues a copy of the event as one of the server's own (dvrId = owner
    // unless the event names its recorder).
    void postEvent(const QDvrEvent &event);
    // IfLogNotificationSink: only enqueues.
    void receive(const QDvrEvent &record) override { postEvent(record); }

    QDvrEventQueue *queue() { return m_queue.get(); }
    QDvrEventsServer *server() { return m_server.get(); }
    QDvrEventJournal *journal() { return m_journal.get(); }

private:
    IfApp *m_app = nullptr;
    const QString m_owner;
    const qint32 m_serverFlag;
    // Shared with the events database, which the database manager may keep
    // beyond this plug-in's end.
    std::shared_ptr<QDvrEventQueue> m_queue;
    std::shared_ptr<QDvrEventJournal> m_journal;
    std::unique_ptr<QDvrEventsServer> m_server;
    bool m_sink = false;
};
