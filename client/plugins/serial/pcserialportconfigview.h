#pragma once

// The page of a recorder's PC serial port ("PCSerialPortConfigView.<port
// path>"): baud rate, data bits, parity and stop bits, read with
// SerialGetConfig when the page opens and sent with SerialSetConfig on the
// host's Apply.
//
// The port's owner may report a value that the lists do not hold (a baud
// rate of 14400, say): its box shows "Unknown", and while the box is left
// alone Apply sends the value read, so an untouched page never changes the
// port. A box the user sets to "Unknown" sends its code (0 or -1).
//
// GUI thread only.

#include "client/shell/consoleservices.h"
#include "core/ifunknown.h"
#include "messages/serial_messages/serialrecords.h"

#include <QHash>
#include <QVariant>
#include <QWidget>

class GlobalSettingsInterface;
class LocalSettingsInterface;
class QComboBox;
class QPushButton;
struct IfObjectProxy;

class QPCSerialPortConfigView : public QWidget
{
    Q_OBJECT

public:
    QPCSerialPortConfigView(const QConsoleServices &services, const QString &name,
        LocalSettingsInterface *localSettings, GlobalSettingsInterface *globalSettings,
        const QHash<QString, QVariant> &parameters, QWidget *parent);
    ~QPCSerialPortConfigView() override;

    QString objectPath() const { return m_path; }

public slots:
    virtual void applyChanges();
    void showTerminal();

private:
    struct Box
    {
        QComboBox *combo = nullptr;
        // The value read that no item holds, sent while the box is untouched.
        bool keepRead = false;
        qint32 read = 0;
    };
    void loadConfig();
    void select(Box &box, qint32 value);
    static qint32 valueOf(const Box &box);

    const QConsoleServices m_services;
    QString m_path;
    QIfHolder<IfObjectProxy> m_proxy;
    Box m_baudRate;
    Box m_dataBits;
    Box m_parity;
    Box m_stopBits;
    QPushButton *m_terminalButton = nullptr;
};
