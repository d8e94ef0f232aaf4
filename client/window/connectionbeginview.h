#pragma once

// The screen the windows show while the connection opens: the progress texts of the server login
// are its messages.
//
// GUI thread only.

#include "client/window/connectionprogressview.h"

class QConnectionBeginView : public QConnectionProgressView
{
    Q_OBJECT

public:
    QConnectionBeginView(const QConsoleServices &services, const QString &name,
        LocalSettingsInterface *localSettings, GlobalSettingsInterface *globalSettings,
        const QHash<QString, QVariant> &context, QWidget *parent);
};
