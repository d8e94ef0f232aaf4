#pragma once

// The connection settings of a command-client object ("CmdClientConfigView"):
// enabled, address, port, login and password, read with NetGetCmdClientInfo
// when the page is made and written with NetSetCmdClientInfo on the host's
// apply. The object is the part of the view name after its first dot, up to
// the first ".." (the plain object name in the console's own objects).
//
// GUI thread only.

#include "client/shell/consoleservices.h"
#include "client/shell/viewwidget.h"
#include "core/ifunknown.h"

class QCheckBox;
class QLineEdit;
struct IfObjectProxy;

class QCmdClientConfigView : public QViewWidget
{
    Q_OBJECT

public:
    QCmdClientConfigView(const QConsoleServices &services, const QString &name,
        LocalSettingsInterface *localSettings, GlobalSettingsInterface *globalSettings,
        const QHash<QString, QVariant> &context, QWidget *parent);
    ~QCmdClientConfigView() override;

    QString objectPath() const { return m_objectPath; }

public slots:
    void applyChanges();

private:
    void setupUi();
    bool isServed();

    const QConsoleServices m_services;

    QString m_objectPath;
    QIfHolder<IfObjectProxy> m_proxy;
    QCheckBox *m_enabled = nullptr;
    QLineEdit *m_address = nullptr;
    QLineEdit *m_port = nullptr;
    QLineEdit *m_login = nullptr;
    QLineEdit *m_password = nullptr;
};
