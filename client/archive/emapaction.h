#pragma once

// The action of an e-map ("emap.<id>"): the e-map's icon and text; it shows
// the e-map in the window of its context, or in the current window when the
// context names none (an e-map item's action, the parent button's).
//
// GUI thread only.

#include "client/shell/consoleservices.h"
#include "client/shell/contextdata.h"

#include <QAction>

class QEmapAction : public QAction
{
    Q_OBJECT

public:
    QEmapAction(const QConsoleServices &services, const QString &name,
        const QHash<QString, QVariant> &context, QObject *parent);

    QString emapName() const { return m_name; }

public slots:
    void showEmap();

private:
    const QConsoleServices m_services;
    const QString m_name;
    QContextData m_context;
};
