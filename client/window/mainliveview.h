#pragma once

// The live main view: a main view base in archive mode 0 whose panels start
// with their default content. GUI thread only.

#include "client/window/mainviewbase.h"

class QMainLiveView : public QMainViewBase
{
    Q_OBJECT

public:
    QMainLiveView(const QConsoleServices &services, const QString &name,
        LocalSettingsInterface *localSettings, GlobalSettingsInterface *globalSettings,
        const QHash<QString, QVariant> &context, QWidget *parent);
};
