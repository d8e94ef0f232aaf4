#pragma once

// QTolmarcConnection: the core plug-in through which the client console
// connects its core to the management server. It owns the command client
// (object "object.tme.cmdClient" of the plug-in's owner), registers it with
// the network manager and configures it through that object.
//
// Thread: init, stop and exit on the core task-scheduler thread; the
// IfTolmarcConnection operations from any thread other than the network
// thread (they wait for it). One recursive mutex serialises them.

#include "framework/iftolmarcconnection.h"

#include "core/pluginbase.h"

#include <QRecursiveMutex>
#include <QString>

#include <memory>

struct IfApp;
struct IfObjectProxy;
class QTolmarcCmdClient;

class QTolmarcConnection final : public QPluginBase, public IfTolmarcConnection
{
public:
    static constexpr int kConfigureTimeoutMs = 60000;

    explicit QTolmarcConnection(const QString &ownerName);
    ~QTolmarcConnection() override;

    bool queryInterface(const QIfId &id, void **out) override;
    void deleteThis() override { delete this; }

    // IfPlugin
    QString name() override { return QStringLiteral("TolmarcConnection"); }
    bool init(IfUnknownInterface *app, const QString &pluginFolder) override;
    void stop() override { disconnect(); }
    void exit() override;

    // IfTolmarcConnection
    void connect(const QString &address, qint32 port, const QString &login, const QString &password,
        qint32 authType) override;
    void disconnect() override;
    qint32 state() override;
    qint32 errorCode() override;
    QString errorText() override;
    QNotify *notifier() override;
    QString address() override;
    qint32 port() override;
    QString proxyAddress() override;
    qint32 proxyPort() override;
    QString dvrLogin() override;
    QString dvrPassword() override;
    qint64 loginLockedSeconds() override;

    QTolmarcCmdClient *cmdClient() const { return m_cmdClient.get(); }

private:
    void configure(const QString &address, qint32 port, const QString &login,
        const QString &password, bool enabled, qint32 authType);

    IfApp *m_app = nullptr;
    QRecursiveMutex m_mutex;
    const QString m_ownerName;
    QIfHolder<IfObjectProxy> m_proxy;
    std::unique_ptr<QTolmarcCmdClient> m_cmdClient;
    QString m_address;
    qint32 m_port = 0;
    QString m_proxyAddress;
    qint32 m_proxyPort = 0;
};
