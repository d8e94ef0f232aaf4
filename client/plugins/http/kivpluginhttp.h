#pragma once

// The console's built-in plug-in "Http", for the server's HTTP server: it
// names itself, keeps the shell given to initialize, registers its message
// group with the core's type registry and the page "HttpConfigView" with the
// view manager; unregister removes the page again.

#include "client/shell/builtinplugin.h"

class ViewFactoryInterface;

class QKivPluginHttp : public QKivBuiltinPlugin
{
    Q_OBJECT

public:
    explicit QKivPluginHttp(QObject *parent = nullptr);

    bool initialize(const QString &pluginPath, KivInterface *shell) override;
    void unregister() override;

private:
    ViewFactoryInterface *m_factory = nullptr; // the view manager's while registered
};
