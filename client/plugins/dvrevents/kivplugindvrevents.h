#pragma once

// The console's built-in plug-in "DvrEvents", for the recorder events: it
// registers its message group, makes the console's one recent events list
// (its child, on "object.events" of its owner) and registers the views
// "DvrEventsLiveView", "DvrEventsBrowser", "DvrEventsBrowserConfig" and the
// receiver's settings page "DvrEventsServerView".
// unregister deletes the recent list; the view factories stay with the view
// manager.
//
// GUI thread only.

#include "client/shell/builtinplugin.h"

class QRecentDvrEventsList;

class QKivPluginDvrEvents : public QKivBuiltinOwnerPlugin
{
    Q_OBJECT

public:
    QKivPluginDvrEvents(const QString &ownerName, QObject *parent = nullptr);

    bool initialize(const QString &pluginPath, KivInterface *shell) override;
    void unregister() override;

private:
    QRecentDvrEventsList *m_recentList = nullptr;
};
