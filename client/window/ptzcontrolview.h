#pragma once

// The PTZ control tool window of a connection: a tool area whose buttons the
// administrator composes, kept in the group "PtzControlView". For now it has
// no default PTZ buttons of its own.

#include "client/window/toolareaview.h"

class QPtzControlView : public QToolAreaView
{
    Q_OBJECT

public:
    QPtzControlView(KivInterface *shell, const QString &name, LocalSettingsInterface *localSettings,
        GlobalSettingsInterface *globalSettings, const QHash<QString, QVariant> &context,
        QWidget *parent);
};
