#pragma once

// The console's built-in plug-in "Smtp", for the server's mail: it names
// itself, registers its message group with the core's type registry, and the
// mail page and the mail action's form with the shell's view manager on
// initialize. unregister takes back only the page.

#include "client/shell/builtinplugin.h"

class ViewFactoryInterface;

class QKivPluginSmtp : public QKivBuiltinPlugin
{
    Q_OBJECT

public:
    explicit QKivPluginSmtp(QObject *parent = nullptr);

    bool initialize(const QString &pluginPath, KivInterface *shell) override;
    void unregister() override;

private:
    ViewFactoryInterface *m_pageFactory = nullptr;
};
