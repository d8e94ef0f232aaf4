#pragma once
// The server's own core plug-in "TmSrver": at its initialisation it creates
// the client command server and (unless the option "tolmarc.localConf" is
// false) the local configuration server on "tolmarc.localPort" (1555), hands
// both to the network manager, names the owner's device description and
// creates the console object "object.console", which serves the log to
// administrators: its most recent lines (TmeConsoleGetLastEntries) and its
// files (TmeGetLogs).
//
// Thread: init and exit on the core task-scheduler thread; the console's
// handlers run as tasks there too; the command servers on the network thread.
#include "core/pluginbase.h"

#include <QString>
#include <memory>

struct IfApp;
struct IfDeviceInfo;
struct IfTmeConsoleGetLastEntries;
struct IfTmeGetLogs;
class QConfigCmdServer;
class QObjectProxyObserver;
class QTolmarcCmdServer;

class QTolmarcConsole
{
public:
    QTolmarcConsole(IfApp *app, const QString &path);
    ~QTolmarcConsole();
    QTolmarcConsole(const QTolmarcConsole &) = delete;
    QTolmarcConsole &operator=(const QTolmarcConsole &) = delete;

    void onGetLastEntries(int tag, IfTmeConsoleGetLastEntries *command);
    void onGetLogs(int tag, IfTmeGetLogs *command);

private:
    IfApp *m_app;
    std::unique_ptr<QObjectProxyObserver> m_observer;
};

class QCorePluginTolmarc final : public QPluginBase
{
public:
    static constexpr const char *kLocalConfOption = "tolmarc.localConf";
    static constexpr const char *kLocalPortOption = "tolmarc.localPort";
    static constexpr int kDefaultLocalPort = 1555;

    explicit QCorePluginTolmarc(const QString &owner);
    ~QCorePluginTolmarc() override;
    QCorePluginTolmarc(const QCorePluginTolmarc &) = delete;
    QCorePluginTolmarc &operator=(const QCorePluginTolmarc &) = delete;

    bool queryInterface(const QIfId &id, void **out) override;
    void deleteThis() override { delete this; }
    // "TmSrver".
    QString name() override;
    bool init(IfUnknownInterface *app, const QString &pluginFolder) override;
    void exit() override;

    QTolmarcCmdServer *cmdServer() const { return m_cmdServer.get(); }
    QConfigCmdServer *configServer() const { return m_configServer.get(); }
    QTolmarcConsole *console() const { return m_console.get(); }

private:
    IfApp *m_app = nullptr;
    const QString m_owner;
    IfDeviceInfo *m_device = nullptr; // one reference
    std::unique_ptr<QConfigCmdServer> m_configServer;
    std::unique_ptr<QTolmarcCmdServer> m_cmdServer;
    std::unique_ptr<QTolmarcConsole> m_console;
};
