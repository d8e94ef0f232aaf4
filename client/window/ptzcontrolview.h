#pragma once

// The PTZ control tool window of a connection: a tool area whose buttons the
// administrator composes, kept in the group "PtzControlView". For now it has
// no default PTZ buttons of its own.
//
// The least that the window layer needs of it for now: the live layer
// (client/live) replaces it through its shell module (kivmodule.h), and this
// file goes.

#include "client/window/toolareaview.h"

class QPtzControlView : public QToolAreaView
{
    Q_OBJECT

public:
    QPtzControlView(KivInterface *shell, const QString &name, LocalSettingsInterface *localSettings,
        GlobalSettingsInterface *globalSettings, const QHash<QString, QVariant> &context,
        QWidget *parent);
};
