#pragma once

#include "client/shell/consoleservices.h"

// The reporting settings of one recorder ("TmClientConfigView." and the
// recorder object's path): its unique id, the report interval in minutes, the
// binary connection to the management server and the HTTP notification
// target, read when the page is made and stored on the host's apply, each of
// the two only when it differs from what was read or last stored. "Send
// report now" asks the recorder for a report at once.
//
// What the form cannot show is sent back as it was read: the binary
// account's login and url, and a report interval that is no whole number of
// minutes (or lies outside the box) while the box still shows its value.
//
// GUI thread only.

#include "core/ifunknown.h"
#include "messages/server_manager_client_messages/tmclientrecords.h"

#include <QHash>
#include <QVariant>
#include <QWidget>

class GlobalSettingsInterface;
class KivInterface;
class LocalSettingsInterface;
class QCheckBox;
class QLineEdit;
class QPushButton;
class QSpinBox;
struct IfObjectProxy;

class QTolmarcClientConfigView : public QWidget
{
    Q_OBJECT

public:
    QTolmarcClientConfigView(const QConsoleServices &services, const QString &name,
        LocalSettingsInterface *localSettings, GlobalSettingsInterface *globalSettings,
        const QHash<QString, QVariant> &context, QWidget *parent);
    ~QTolmarcClientConfigView() override;

public slots:
    void saveConfiguration();
    void generateReport();

private:
    void setupUi();
    void loadConfiguration();
    bool isServed() const;
    QTmClientConfig formConfig() const;

    const QConsoleServices m_services;
    QIfHolder<IfObjectProxy> m_proxy;
    QTmClientConfig m_config;
    QString m_loadedId;
    // The minutes the box showed after the last load or store.
    int m_shownMinutes = -1;

    QLineEdit *m_dvrId = nullptr;
    QSpinBox *m_interval = nullptr;
    QCheckBox *m_binEnabled = nullptr;
    QCheckBox *m_binSsl = nullptr;
    QLineEdit *m_binAddress = nullptr;
    QSpinBox *m_binPort = nullptr;
    QLineEdit *m_binPassword = nullptr;
    QCheckBox *m_httpEnabled = nullptr;
    QCheckBox *m_httpSsl = nullptr;
    QLineEdit *m_httpUrl = nullptr;
    QLineEdit *m_httpHost = nullptr;
    QSpinBox *m_httpPort = nullptr;
    QLineEdit *m_httpLogin = nullptr;
    QLineEdit *m_httpPassword = nullptr;
    QPushButton *m_report = nullptr;
};
