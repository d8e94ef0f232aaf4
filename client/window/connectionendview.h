#pragma once

// The screen the windows show while the connection closes: "Disconnecting ..." over a busy bar.
//
// GUI thread only.

#include "client/window/connectionprogressview.h"

class QConnectionEndView : public QConnectionProgressView
{
    Q_OBJECT

public:
    QConnectionEndView(const QConsoleServices &services, const QString &name,
        LocalSettingsInterface *localSettings, GlobalSettingsInterface *globalSettings,
        const QHash<QString, QVariant> &context, QWidget *parent);
};
