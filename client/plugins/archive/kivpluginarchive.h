#pragma once

// The console's built-in plug-in "Archive", for the local archive: it keeps
// the shell and registers the local archive's four views: the storage view,
// the camera recording view, the status panel and the form of the
// scheduler's record action; the storage view is a page of the console's own
// device, taken off again by unregister. The local archive engine, outside the console,
// registers its command types and serves the objects the views talk to.

#include "client/shell/builtinplugin.h"

class QKivPluginArchive : public QKivBuiltinPlugin
{
    Q_OBJECT

public:
    explicit QKivPluginArchive(QObject *parent = nullptr);

    bool initialize(const QString &pluginPath, KivInterface *shell) override;
    void unregister() override;
};
