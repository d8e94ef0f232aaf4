#pragma once

// The page of a serial port carried over TCP, in the server role
// ("TcpServerSerialPortConfigView.<path>": the port listens) or the client
// role ("TcpClientSerialPortConfigView.<path>": it connects out). With the
// view parameter "add" it adds a new port under the path; otherwise it edits
// the port of the path. After a successful add a further Apply adds nothing:
// the new port is edited from its own page.
//
// GUI thread only.

#include "client/shell/consoleservices.h"
#include "core/ifunknown.h"

#include <QHash>
#include <QVariant>
#include <QWidget>

class GlobalSettingsInterface;
class LocalSettingsInterface;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
struct IfObjectProxy;

class QTcpSerialPortConfigDialog : public QWidget
{
    Q_OBJECT

public:
    QTcpSerialPortConfigDialog(const QConsoleServices &services, const QString &name,
        LocalSettingsInterface *localSettings, GlobalSettingsInterface *globalSettings,
        const QHash<QString, QVariant> &parameters, QWidget *parent);
    ~QTcpSerialPortConfigDialog() override;

    QString objectPath() const { return m_path; }
    bool isServer() const { return m_server; }

public slots:
    virtual void applyChanges();
    void showTerminal();

private:
    const QConsoleServices m_services;
    QString m_path;
    QIfHolder<IfObjectProxy> m_proxy;
    bool m_add = false;
    bool m_added = false;
    bool m_server = true;
    QSpinBox *m_portSpinBox = nullptr;
    QLineEdit *m_addressLineEdit = nullptr;
    QPushButton *m_terminalButton = nullptr;
};
