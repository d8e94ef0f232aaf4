#pragma once

// The view that sets the password the server's local configuration login asks
// for: one button asks for it and sends "UserSetRescuePassword" to the user
// manager object. An empty password removes the protection, after the
// operator has confirmed it.
//
// GUI thread only.

#include "client/shell/consoleservices.h"
#include <QHash>
#include <QVariant>
#include <QWidget>

class GlobalSettingsInterface;
class KivInterface;
class LocalSettingsInterface;
class QPushButton;

class QUserRescuePasswordView : public QWidget
{
    Q_OBJECT

public:
    QUserRescuePasswordView(const QConsoleServices &services, const QString &name,
        LocalSettingsInterface *localSettings, GlobalSettingsInterface *globalSettings,
        const QHash<QString, QVariant> &context, QWidget *parent = nullptr);
    ~QUserRescuePasswordView() override;

    QString objectPath() const { return m_objectPath; }

public slots:
    void applyChanges();

private:
    const QConsoleServices m_services;
    QString m_objectPath;
    QPushButton *m_button = nullptr;
};
