#pragma once

#include "client/shell/consoleservices.h"

// The page of the server's mail client ("SmtpConfigView.<object>"): the mail
// server and account, the sender, the default recipient and the retry policy
// of the server's mail queue, read with SmtpGetConfiguration and stored with
// SmtpSetConfiguration from the host's Apply; a button has the server queue
// a test mail to the default recipient.
//
// The server never gives the account's password back and keeps the stored one
// when an empty one is sent, so the password field starts empty and Apply
// with it empty leaves the password as it is.
//
// GUI thread only.

#include "core/ifobjectproxy.h"
#include "core/ifunknown.h"

#include <QHash>
#include <QVariant>
#include <QWidget>

#include <memory>

class GlobalSettingsInterface;
class KivInterface;
class LocalSettingsInterface;
struct QSmtpConfigurationInfo;

namespace Ui {
class QSmtpConfigView;
}

class QSmtpConfigView : public QWidget
{
    Q_OBJECT

public:
    QSmtpConfigView(const QConsoleServices &services, const QString &name,
        LocalSettingsInterface *localSettings, GlobalSettingsInterface *globalSettings,
        const QHash<QString, QVariant> &context, QWidget *parent);
    ~QSmtpConfigView() override;

    // The pattern of a mail address field.
    static QString mailAddressPattern();

public slots:
    void applyChanges();
    void sendTestMessage();

private:
    void buildForm();
    void loadConfiguration();
    void showConfiguration(const QSmtpConfigurationInfo &configuration);
    QSmtpConfigurationInfo shownConfiguration() const;
    bool attached() const;

    const QConsoleServices m_services;
    QIfHolder<IfObjectProxy> m_proxy;
    std::unique_ptr<Ui::QSmtpConfigView> m_ui;
};
