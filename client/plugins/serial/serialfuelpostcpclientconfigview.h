#pragma once

// The page of a Fuel-Pos TCP client port
// ("SerialFuelPosTcpClientConfigView.<path>"): address, port, user and
// password of the Fuel-Pos system. With the view parameter "add" it adds a
// new port under the path, once; otherwise it edits the port of the path.
//
// GUI thread only.

#include "client/shell/consoleservices.h"
#include "core/ifunknown.h"

#include <QHash>
#include <QVariant>
#include <QWidget>

class GlobalSettingsInterface;
class LocalSettingsInterface;
class QLineEdit;
class QPushButton;
class QSpinBox;
struct IfObjectProxy;
struct QSerialFuelPosClientConfig;

class QSerialFuelPosTcpClientConfigView : public QWidget
{
    Q_OBJECT

public:
    QSerialFuelPosTcpClientConfigView(const QConsoleServices &services, const QString &name,
        LocalSettingsInterface *localSettings, GlobalSettingsInterface *globalSettings,
        const QHash<QString, QVariant> &parameters, QWidget *parent);
    ~QSerialFuelPosTcpClientConfigView() override;

    QString objectPath() const { return m_path; }

public slots:
    virtual void applyChanges();
    void showTerminal();

private:
    void fill(QSerialFuelPosClientConfig &config) const;

    const QConsoleServices m_services;
    QString m_path;
    QIfHolder<IfObjectProxy> m_proxy;
    bool m_add = false;
    bool m_added = false;
    QLineEdit *m_addressLineEdit = nullptr;
    QSpinBox *m_portSpinBox = nullptr;
    QLineEdit *m_userLineEdit = nullptr;
    QLineEdit *m_passwordLineEdit = nullptr;
    QPushButton *m_terminalButton = nullptr;
};
