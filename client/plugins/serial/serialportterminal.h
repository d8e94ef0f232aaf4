#pragma once

// A terminal on one serial port object of the server: shows every received
// byte as one character (printable Latin-1 characters as they are, LF as a
// line break, every other byte as "."), decodes a selection of fewer than 20
// bytes as hexadecimal codes, writes a percent-encoded line to the port and
// saves the received bytes to a ".dat" file as they came.
//
// The port's messages arrive on other threads and reach the terminal as
// tasks of the shell's GUI task scheduler.

#include "client/shell/consoleservices.h"
#include "core/corecallback.h"
#include "core/ifunknown.h"

#include <QByteArray>
#include <QDialog>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
struct IfObjectProxy;

class QSerialPortTerminal : public QDialog
{
    Q_OBJECT

public:
    QSerialPortTerminal(const QConsoleServices &services, const QString &portPath, QWidget *parent);
    ~QSerialPortTerminal() override;

    // One character per byte (see above).
    static QString readableText(const QByteArray &bytes);
    // The codes of the bytes, each "hh(c) ".
    static QString decodedText(const QByteArray &bytes);

    QByteArray receivedBytes() const { return m_received; }

public slots:
    void writeData();
    void exportData();
    void selectionChanged();

protected:
    // The file to save to; empty when the user cancels.
    virtual QString chooseExportFile();

private:
    void onData(IfUnknownObject *object, int code);

    const QConsoleServices m_services;
    QString m_portPath;
    QIfHolder<IfObjectProxy> m_port;
    QByteArray m_received;
    QPlainTextEdit *m_readEdit = nullptr;
    QLabel *m_readCodes = nullptr;
    QLineEdit *m_writeEdit = nullptr;
    QPushButton *m_writeButton = nullptr;
    QPushButton *m_exportButton = nullptr;
    // Last: cancelled before anything above goes.
    QCoreCallback m_callbacks;
};
