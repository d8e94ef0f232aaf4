// The server's side of the proxied path, for the benchmarks that measure it:
// an application object with the user manager, the recorder list and the
// message proxy on its network thread, on a free loopback port. One user
// may see the given devices as their administrator; the recorders the
// proxy reaches are added to the list.
#pragma once

#include "server/messageproxy/msgproxyserver.h"
#include "tests/support/server/messageproxy/fakedvrcontroller.h"

#include "core/app.h"
#include "framework/frameworkappmodule.h"
#include "framework/networkmanager.h"
#include "media/mediaappmodule.h"
#include "server/users/usermanager.h"
#include "tests/support/appfixture.h"
#include "tests/support/runon.h"

#include <QStringList>

#include <algorithm>
#include <memory>
#include <utility>

class ProxyHost
{
public:
    ProxyHost(const QString &login, const QString &password, const QStringList &devices)
    {
        m_app = m_fixture.make();
        m_users = new QUserManager(QStringLiteral("tolmarc"));
        m_app->pluginManagerObject().addPlugin(m_users);
        m_dvrs = new FakeDvrController;
        m_app->pluginManagerObject().addPlugin(m_dvrs);
        m_app->initApplication();

        QUserGroupInfo group;
        group.id = 1;
        group.name = QStringLiteral("Bench");
        QUserGroupDevice entry;
        entry.admin = true;
        for (const QString &device : devices) {
            entry.device = device;
            group.devices.append(entry);
        }
        m_users->cache().setGroup(group);
        QUserInfo user;
        user.login = login;
        user.passwordMd5 = QUserCache::passwordMd5(password);
        user.groupId = 1;
        m_users->cache().setUser(user);

        QNetworkManager *network = m_app->networkManagerObject();
        tolmarc::test::runOn(network->scheduler(), [&] {
            m_proxy = std::make_unique<QMsgProxyServer>(m_app.get(), network->serverFactory(),
                network->socketFactory(), network->scheduler());
            m_proxy->start(QStringLiteral("127.0.0.1"), 0);
            m_port = quint16(m_proxy->localPort());
        });
    }
    ~ProxyHost()
    {
        tolmarc::test::runOn(m_app->networkManagerObject()->scheduler(), [&] {
            m_proxy->stop();
            m_proxy.reset();
        });
        m_app->exitApplication();
        m_app.reset();
    }
    ProxyHost(const ProxyHost &) = delete;
    ProxyHost &operator=(const ProxyHost &) = delete;

    // A recorder of the list; the proxy looks it up when a link opens.
    void addRecorder(const QDvrInfo &info) { m_dvrs->set(info); }
    quint16 port() const { return m_port; }
    QApp *app() const { return m_app.get(); }
    // The most any link holds now towards its client and its recorder.
    std::pair<qint64, qint64> pending()
    {
        return tolmarc::test::runOn(m_app->networkManagerObject()->scheduler(), [&] {
            std::pair<qint64, qint64> most(0, 0);
            for (const qint32 id : m_proxy->proxyIds()) {
                QMsgProxyObject *p = m_proxy->proxy(id);
                most.first = std::max(most.first, p->clientPending());
                most.second = std::max(most.second, p->recorderPending());
            }
            return most;
        });
    }

private:
    tolmarc::test::AppFixture m_fixture {{qFrameworkAppModule(), qMediaAppModule()}};
    std::unique_ptr<QApp> m_app;
    QUserManager *m_users = nullptr;
    FakeDvrController *m_dvrs = nullptr;
    std::unique_ptr<QMsgProxyServer> m_proxy;
    quint16 m_port = 0;
};
