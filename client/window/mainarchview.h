#pragma once

// The archive main view: a main view base in archive mode 1 whose panels start
// with their default content. GUI thread only.

#include "client/window/mainviewbase.h"

class QMainArchView : public QMainViewBase
{
    Q_OBJECT

public:
    QMainArchView(const QConsoleServices &services, const QString &name,
        LocalSettingsInterface *localSettings, GlobalSettingsInterface *globalSettings,
        const QHash<QString, QVariant> &context, QWidget *parent);
};
