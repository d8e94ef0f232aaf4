#pragma once

// The page of a serial port fed by a sniffer device on the network
// ("VarnholtSnifferSerialPortConfigView.<path>"). With the view parameter
// "add" it lists the sniffers that the port's owner reports, shows the chosen
// one's settings and adds it as a port; otherwise it shows and changes the
// settings of the one sniffer behind the port, reading them again after a
// change. The gateway address always follows the server address.
//
// A sniffer reporting a baud rate that the list lacks leaves the box empty;
// Apply then sends the rate reported, not 0. Without a sniffer (the list
// failed or was empty) Apply in add mode sends nothing.
//
// GUI thread only.

#include "client/shell/consoleservices.h"
#include "core/ifunknown.h"
#include "messages/serial_messages/serialkindrecords.h"

#include <QHash>
#include <QMap>
#include <QVariant>
#include <QWidget>

class GlobalSettingsInterface;
class LocalSettingsInterface;
class QComboBox;
class QLineEdit;
class QPushButton;
struct IfObjectProxy;

class QMurrinSerialConfigDialog : public QWidget
{
    Q_OBJECT

public:
    QMurrinSerialConfigDialog(const QConsoleServices &services, const QString &name,
        LocalSettingsInterface *localSettings, GlobalSettingsInterface *globalSettings,
        const QHash<QString, QVariant> &parameters, QWidget *parent);
    ~QMurrinSerialConfigDialog() override;

    QString objectPath() const { return m_path; }

public slots:
    void applyChanges();
    void snifferChanged(const QString &id);
    void serverIpChanged(const QString &text);
    void showTerminal();

private:
    void loadSniffers();
    void fill(QSerialMurrinSnifferConfig &config) const;

    const QConsoleServices m_services;
    QString m_path;
    QIfHolder<IfObjectProxy> m_proxy;
    bool m_add = false;
    bool m_boxConnected = false;
    QMap<QString, QSerialMurrinSnifferConfig> m_sniffers;
    QComboBox *m_snifferComboBox = nullptr;
    QLineEdit *m_deviceIPLineEdit = nullptr;
    QLineEdit *m_serverIPLineEdit = nullptr;
    QLineEdit *m_gatewayIPLineEdit = nullptr;
    QComboBox *m_baudRateComboBox = nullptr;
    QComboBox *m_parityComboBox = nullptr;
    QPushButton *m_terminalButton = nullptr;
};
