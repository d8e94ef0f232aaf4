#include "client/shell/builtinplugin.h"

#include "client/shell/kivinterface.h"
#include "core/ifapp.h"

QKivBuiltinPlugin::QKivBuiltinPlugin(const char *name, MessageGroup group, QObject *parent)
    : QObject(parent)
    , m_group(group)
{
    setObjectName(QString::fromLatin1(name));
}

bool QKivBuiltinPlugin::initialize(const QString &, KivInterface *shell)
{
    m_shell = shell;
    IfApp *app = shell ? shell->app() : nullptr;
    if (IfIoManager *registry = app ? app->ioManager() : nullptr; registry && m_group)
        m_group(registry);
    return true;
}

QKivBuiltinOwnerPlugin::QKivBuiltinOwnerPlugin(
    const char *name, MessageGroup group, const QString &ownerName, QObject *parent)
    : QKivBuiltinPlugin(name, group, parent)
    , m_ownerName(ownerName)
{ }
