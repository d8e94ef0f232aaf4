#pragma once

// The core plug-in "HttpServer": the HTTP configuration in the settings
// group "HttpConfig", the two configuration commands on
// "object.network.http" of its owner (administrators of the owner only) and
// the HTTP server's thread, started at load when the server is enabled and
// restarted by every change of the configuration.
//
// At init it raises the process's soft limit of open files to the hard
// limit: the server holds up to 1000 connections, beyond the usual soft
// limit of 1024 descriptors once the rest of the server's files count.
//
// Thread: init, load, stop, exit and both commands on the core task
// scheduler's thread; the server in a thread of its own.

#include "core/ifsettings.h"
#include "core/pluginbase.h"

#include "messages/http_messages/httprecords.h"
#include "server/http/httpserver.h"

#include <QMutex>
#include <QString>
#include <memory>

struct IfApp;
struct IfHttpGetConfiguration;
struct IfHttpSetConfiguration;
class QObjectProxyObserver;

// Marks the HTTP plug-in; no operation of its own.
struct IfHttpServer : IfUnknownInterface
{
    Q_IF_ID("{A9B61461-310B-4F5E-996F-886404BC9CCD}")
};

class QCorePluginHttp final : public QPluginBase, public IfHttpServer
{
public:
    static constexpr const char *kSettingsGroup = "HttpConfig";
    static constexpr const char *kObjectName = "object.network.http";
    // How long a start waits for its listener to bind (or fail) before it
    // goes on.
    static constexpr int kListenerWaitMs = 10000;

    explicit QCorePluginHttp(const QString &owner);
    ~QCorePluginHttp() override;
    QCorePluginHttp(const QCorePluginHttp &) = delete;
    QCorePluginHttp &operator=(const QCorePluginHttp &) = delete;

    bool queryInterface(const QIfId &id, void **out) override;
    void deleteThis() override { delete this; }
    // "HttpServer".
    QString name() override;
    bool init(IfUnknownInterface *app, const QString &pluginFolder) override;
    void load() override;
    void stop() override;
    void exit() override;

    // "HttpConfig" with the defaults for missing keys. Any thread.
    QHttpConfigurationInfo readConfiguration() const;
    QHttpServerStatus *status() { return &m_status; }

    void onGetConfiguration(int tag, IfHttpGetConfiguration *command);
    void onSetConfiguration(int tag, IfHttpSetConfiguration *command);

    // Raises the soft limit of open files to the hard limit; the new soft
    // limit, or -1 when it cannot be read.
    static long raiseOpenFileLimit();

private:
    void startServer(const QHttpConfigurationInfo &config);
    void stopServer();

    IfApp *m_app = nullptr;
    const QString m_owner;
    QHttpServerStatus m_status;
    std::unique_ptr<QHttpServer> m_server;
    std::unique_ptr<QObjectProxyObserver> m_observer;
    // The group that readConfiguration reads, opened once: opening one reads
    // the file's state from disk, while an open group sees every change made
    // in this process at once. Opened again when the settings root or the
    // profile change.
    mutable QMutex m_readLock;
    mutable QIfHolder<IfSettings> m_readGroup;
    mutable QString m_readRoot;
};
