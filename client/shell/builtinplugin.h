#pragma once

// What every built-in GUI plug-in object of the console does alike: it names
// itself (its registration name), keeps the shell that initialize gives it
// and the shell's console services, and, when its feature has a message
// group, registers that group with the core's type registry on initialize.
// A plug-in that registers more (views, actions, scheduler items) overrides
// initialize and calls this one first: when it answers false (a shell that
// lacks a service; logged) the plug-in registers nothing.
//
// GUI thread only.

#include "client/shell/consoleservices.h"
#include "client/shell/plugininterface.h"

#include <optional>

struct IfIoManager;

class QKivBuiltinPlugin : public QObject, public KivPluginInterface
{
    Q_OBJECT
    Q_INTERFACES(KivPluginInterface)

public:
    // Registers one message group with a type registry.
    using MessageGroup = void (*)(IfIoManager *registry);

    bool initialize(const QString &pluginPath, KivInterface *shell) override;
    void unregister() override { }
    KivInterface *shell() const { return m_shell; }
    // The console services of the shell; null until initialize has
    // succeeded.
    const QConsoleServices *services() const { return m_services ? &*m_services : nullptr; }

protected:
    // name: the registration name; group: the feature's message group, or
    // null for none.
    QKivBuiltinPlugin(const char *name, MessageGroup group, QObject *parent);

    // Adds (or removes) a page of the console's own device "kiv", which the
    // configuration window lists beside the server's pages: the view type
    // with no object, its text and icon. False before initialize has
    // succeeded or without that device.
    bool addClientDevicePage(const QString &view, const QString &text, const QString &icon);
    void removeClientDevicePage(const QString &view);

private:
    KivInterface *m_shell = nullptr;
    std::optional<QConsoleServices> m_services;
    const MessageGroup m_group;
};

// The same for a plug-in that serves the objects of one server owner.
class QKivBuiltinOwnerPlugin : public QKivBuiltinPlugin
{
    Q_OBJECT

public:
    QString ownerName() const { return m_ownerName; }

protected:
    QKivBuiltinOwnerPlugin(
        const char *name, MessageGroup group, const QString &ownerName, QObject *parent);

private:
    const QString m_ownerName;
};
