#pragma once

// The console's built-in plug-in "Users", for the server's users and groups: it
// names itself, registers its message group with the core's type registry and
// the two views "UserManagerView" (accounts and groups) and
// "UserRescuePasswordView" (the local configuration password), both without
// category, text or icon: the configuration windows open them by name. It
// owns the console's cache of directory accounts and groups.

#include "client/shell/builtinplugin.h"

#include <memory>

class QUserDomainCache;

class QKivPluginUsers : public QKivBuiltinPlugin
{
    Q_OBJECT

public:
    explicit QKivPluginUsers(QObject *parent = nullptr);
    ~QKivPluginUsers() override;

    bool initialize(const QString &pluginPath, KivInterface *shell) override;
    QUserDomainCache *domainCache() const { return m_cache.get(); }

private:
    std::unique_ptr<QUserDomainCache> m_cache;
};
