#pragma once

// The action that closes the console after the user confirms
// "Close the application?".
//
// GUI thread only.

#include "client/shell/consoleservices.h"

#include <QAction>
#include <QHash>
#include <QVariant>

class QKivExitAppAction : public QAction
{
    Q_OBJECT

public:
    QKivExitAppAction(const QConsoleServices &services, const QString &name,
        const QHash<QString, QVariant> &context, QObject *parent);
    ~QKivExitAppAction() override;

public slots:
    void exitApp();

private:
    const QConsoleServices m_services;
    QString m_text;
};
