#pragma once

// "current." and a window name: makes that window the current window. The
// action is disabled for a window that is not registered. GUI thread only.

#include "client/window/windowshowaction.h"

class QWindowCurrAction : public QWindowNamedAction
{
    Q_OBJECT

public:
    QWindowCurrAction(const QConsoleServices &services, const QString &name,
        const QHash<QString, QVariant> &context, QObject *parent);

public slots:
    void setCurrent();
};
