#pragma once

// "Connect" or "Disconnect" by the connection's state: while connected it
// disconnects after a confirmation, otherwise it opens the local connection
// "connection1" without a server.
//
// GUI thread only.

#include "client/shell/consoleservices.h"

#include <QAction>
#include <QHash>
#include <QVariant>

class QConnectionAction : public QAction
{
    Q_OBJECT

public:
    QConnectionAction(const QConsoleServices &services, const QString &name,
        const QHash<QString, QVariant> &context, QObject *parent);

public slots:
    void connectionStateChanged();
    void connectToServer();

private:
    const QConsoleServices m_services;
};
