/*
 * Registers the remote settings commands with the caller's registry, in the order the group's test
 * expects in its own table.
 */
#include "messages/remote_settings_messages/remotesettingsmessages.h"

void registerRemoteSettingsMessages(IfIoManager *registry)
{
    qIoRegisterType<QRemoteSettingsGetConfig>(registry);
    qIoRegisterType<QRemoteSettingsSetConfig>(registry);
    qIoRegisterType<QRemoteSettingsGetFileList>(registry);
    qIoRegisterType<QRemoteSettingsGetFile>(registry);
    qIoRegisterType<QRemoteSettingsSaveFileCmd>(registry);
}
