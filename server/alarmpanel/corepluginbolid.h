#pragma once

// The alarm-panel plug-in "BolidServer": keeps the integration's configuration
// in the settings group "BolidConfig", serves its three configuration commands
// on "object.network.bolid" of the owner, registers the alarm-panel scheduler
// event and runs the alarm-panel server thread (QBolidServer) while the
// integration is enabled. The thread hosts the XML-RPC server that the alarm
// system calls and the client that subscribes to it.
//
// Threads: init, load, stop, exit and the commands run on the core task
// scheduler; a configuration change waits there until the old server thread
// has ended. The status texts are shared with the server thread through
// QBolidStatus.

#include "core/pluginbase.h"

#include "messages/bolid_messages/bolidmessages.h"
#include "server/alarmpanel/boliddictionary.h"

#include <QCoreApplication>
#include <QThread>

#include <memory>

class QObjectProxyObserver;
class QProtectedValues;
struct IfApp;

class QBolidServer : public QThread
{
    Q_OBJECT
public:
    QBolidServer(IfApp *app, const QBolidConfiguration &configuration, const QString &name,
        QBolidStatus *status);
    ~QBolidServer() override;

    // The port the XML-RPC server listens on, 0 until it does.
    quint16 listeningPort() const;

protected:
    void run() override;

private:
    void log(const QString &text);

    IfApp *m_app;
    const QBolidConfiguration m_configuration;
    const QString m_name;
    QBolidStatus *m_status;
    std::atomic<quint16> m_port {0};
};

class QCorePluginBolid final : public QPluginBase
{
    Q_DECLARE_TR_FUNCTIONS(QCorePluginBolid)
public:
    static constexpr const char *kGroup = "BolidConfig";

    explicit QCorePluginBolid(const QString &owner);
    ~QCorePluginBolid() override;
    QCorePluginBolid(const QCorePluginBolid &) = delete;
    QCorePluginBolid &operator=(const QCorePluginBolid &) = delete;

    bool queryInterface(const QIfId &id, void **out) override;
    void deleteThis() override { delete this; }
    // "BolidServer".
    QString name() override;
    bool init(IfUnknownInterface *app, const QString &pluginFolder) override;
    void load() override;
    void stop() override;
    void exit() override;

    // The configuration in the settings, the password in the clear.
    QBolidConfiguration readConfiguration();
    QBolidStatus *status() { return &m_status; }
    QBolidServer *server() const { return m_server.get(); }

private:
    void onGetConfiguration(int, IfBolidGetConfiguration *command);
    void onSetConfiguration(int, IfBolidSetConfiguration *command);
    void onGetMessagesList(int, IfBolidGetMessagesList *command);
    bool writeConfiguration(const QBolidConfiguration &configuration);
    void startServer(const QBolidConfiguration &configuration);
    void stopServer();
    void logCore(const QString &text);

    IfApp *m_app = nullptr;
    const QString m_owner;
    QBolidStatus m_status;
    std::unique_ptr<QProtectedValues> m_protectedValues;
    std::unique_ptr<QObjectProxyObserver> m_observer;
    std::unique_ptr<QBolidServer> m_server;
};
