#pragma once

// The console's built-in plug-in "Dvrs", for the recorders of the server: it
// registers the recorder list message group, the page "DvrTreeView"
// ("DVR list" in the category "Server", flags 3) and the view "DvrListView"
// (flags 0, no category: opened by name). It creates no menus, actions or
// settings; unregister leaves the factory with the view manager.
//
// GUI thread only.

#include "client/shell/builtinplugin.h"

class QKivPluginDvrs : public QKivBuiltinPlugin
{
    Q_OBJECT

public:
    explicit QKivPluginDvrs(QObject *parent = nullptr);

    bool initialize(const QString &pluginPath, KivInterface *shell) override;
};
