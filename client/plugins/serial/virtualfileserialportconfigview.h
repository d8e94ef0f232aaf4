#pragma once

// The page of a virtual serial port that sends a data file's contents at a
// fixed interval ("VirtualFileSerialPortConfigView.<path>"): the file name and
// the interval in seconds (sent in milliseconds). With the view parameter
// "add" it adds a new port under the path, once; otherwise it edits the port
// of the path.
//
// GUI thread only.

#include "client/shell/consoleservices.h"
#include "core/ifunknown.h"

#include <QHash>
#include <QVariant>
#include <QWidget>

class GlobalSettingsInterface;
class LocalSettingsInterface;
class QDoubleSpinBox;
class QLineEdit;
class QPushButton;
struct IfObjectProxy;

class QVirtualFileSerialPortConfigView : public QWidget
{
    Q_OBJECT

public:
    QVirtualFileSerialPortConfigView(const QConsoleServices &services, const QString &name,
        LocalSettingsInterface *localSettings, GlobalSettingsInterface *globalSettings,
        const QHash<QString, QVariant> &parameters, QWidget *parent);
    ~QVirtualFileSerialPortConfigView() override;

    QString objectPath() const { return m_path; }

public slots:
    void applyChanges();
    void showTerminal();
    void getFilePath();

private:
    qint64 intervalMs() const;

    const QConsoleServices m_services;
    QString m_path;
    QIfHolder<IfObjectProxy> m_proxy;
    bool m_add = false;
    bool m_added = false;
    QLineEdit *m_fileNameLineEdit = nullptr;
    QDoubleSpinBox *m_intervalSpinBox = nullptr;
    QPushButton *m_terminalButton = nullptr;
};
