#pragma once

#include "client/shell/consoleservices.h"

// The settings of a command server ("CmdServerConfigView." and the object's
// path): enabled, port and network interface, the proxy port shown as the
// port plus one, and, for the server's own network server
// ("object.network.server"), its logged-in users and its blockades. Under
// "CmdServerConfigViewWizard" the user management is hidden; for any other
// object the proxy port and the user management are.
//
// "Apply changes" is enabled only while the port field holds a port of 1 to
// 65534. Editing a blockade adds the new one before it removes the old one,
// so that a failure leaves the old one in place; the server replaces the end
// time of a blockade with the same login and address, so then nothing is
// removed.
//
// GUI thread only.

#include "core/ifunknown.h"

#include <QHash>
#include <QVariant>
#include <QWidget>

class GlobalSettingsInterface;
class KivInterface;
class LocalSettingsInterface;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QTableWidget;
struct IfCmd;
struct IfObjectProxy;

class QCmdServerConfigView : public QWidget
{
    Q_OBJECT

public:
    QCmdServerConfigView(const QConsoleServices &services, const QString &name,
        LocalSettingsInterface *localSettings, GlobalSettingsInterface *globalSettings,
        const QHash<QString, QVariant> &context, QWidget *parent);
    ~QCmdServerConfigView() override;

    bool isNetworkServer() const { return m_isNetworkServer; }

public slots:
    void applyChanges();
    void refreshProxyPort();
    void blockUser();
    void addBlockade();
    void editBlockade();
    void removeBlockade();
    void portChanged();

private:
    void setupUi();
    bool isServed() const;
    bool runCommand(IfCmd *command, const QString &message);
    // NetBlockUser; true when it succeeded.
    bool sendBlockade(const QString &login, const QString &address, qint64 endTime, bool remove,
        const QString &message);
    void loadSettings();
    void loadLoggedUsers();
    void loadBlockedUsers();

    const QString m_name;
    const QConsoleServices m_services;
    QIfHolder<IfObjectProxy> m_proxy;
    const bool m_isNetworkServer;

    QLabel *m_userHeader = nullptr;
    QCheckBox *m_enabled = nullptr;
    QLineEdit *m_port = nullptr;
    QLabel *m_proxyLabel = nullptr;
    QLineEdit *m_proxyPort = nullptr;
    QLabel *m_proxyNote = nullptr;
    QLineEdit *m_interface = nullptr;
    QPushButton *m_apply = nullptr;
    QTabWidget *m_tabs = nullptr;
    QTableWidget *m_logged = nullptr;
    QTableWidget *m_blocked = nullptr;
    QPushButton *m_disconnect = nullptr;
    QPushButton *m_add = nullptr;
    QPushButton *m_edit = nullptr;
    QPushButton *m_remove = nullptr;
};
