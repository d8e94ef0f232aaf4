#pragma once

// The dialog of one POS terminal: its camera number (1 to 1000, the record
// keeping it counted from 0), protocol, serial port, optional POS ID and
// description. Reads the recorder's protocols and serial ports through the
// POS manager page that opens it; sends nothing itself.

#include "client/shell/consoleservices.h"
#include "messages/pos_messages/posprotocolrecords.h"
#include "messages/pos_messages/posrecords.h"

#include <QDialog>
#include <QList>

class KivInterface;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPosManagerView;
class QToolButton;
class QXmlComboBox;

class QPosConfigurationDialog : public QDialog
{
    Q_OBJECT

public:
    QPosConfigurationDialog(const QConsoleServices &services, const QString &serialPortViewName,
        QPosManagerView *manager);
    ~QPosConfigurationDialog() override;

    void setPosDevice(const QPosDevice &device);
    QPosDevice posDevice() const { return m_device; }

public slots:
    void accept() override;
    void editSerialPorts();
    void currentProtocolChanged(const QString &protocol);

private:
    void loadSerialPorts();
    void loadProtocols();

    const QConsoleServices m_services;
    QString m_serialPortViewName;
    QPosManagerView *m_manager;
    QPosDevice m_device;
    QList<QPosProtocolInfo> m_protocols;

    QLineEdit *m_number = nullptr;
    QLineEdit *m_aux1 = nullptr;
    QLineEdit *m_aux2 = nullptr;
    QLineEdit *m_additional = nullptr;
    QComboBox *m_protocol = nullptr;
    QXmlComboBox *m_serialPort = nullptr;
    QLabel *m_serialPortLabel = nullptr;
    QToolButton *m_serialPortButton = nullptr;
    QPlainTextEdit *m_description = nullptr;
};
