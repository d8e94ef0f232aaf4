/*
 * Enters the group's message and command types into the registry passed in, one call per type. The
 * tests compare the resulting order with their own table row by row, so a new type needs its call
 * here and its row there at the same position. The four plain messages come first, the commands
 * after them.
 */
#include "messages/pelk_messages/pelkmessages.h"

void registerPelkMessages(IfIoManager *registry)
{
    qIoRegisterType<QPelkCreatePtzPanoramaMsg>(registry);
    qIoRegisterType<QPelkStopCreatingPtzPanoramaMsg>(registry);
    qIoRegisterType<QPelkExportAviCancel>(registry);
    qIoRegisterType<QPelkExportAviFinished>(registry);
    qIoRegisterType<QPelkGetServerList>(registry);
    qIoRegisterType<QPelkSetServer>(registry);
    qIoRegisterType<QPelkDelServer>(registry);
    qIoRegisterType<QPelkGetServerStates>(registry);
    // A type of its own with its own id, registered beside QPelkGetServerStates: its response adds
    // the server ids to the states.
    qIoRegisterType<QPelkGetServerStates2>(registry);
    qIoRegisterType<QPelkGetServerState>(registry);
    qIoRegisterType<QPelkConnectServer>(registry);
    qIoRegisterType<QPelkCloseServer>(registry);
    qIoRegisterType<QPelkConnectServers>(registry);
    qIoRegisterType<QPelkGetCameraInfo>(registry);
    qIoRegisterType<QPelkSetCameraInfo>(registry);
    qIoRegisterType<QPelkGetPtzPanoramaCmd>(registry);
    qIoRegisterType<QPelkGetVideoChannelInfo>(registry);
    qIoRegisterType<QPelkGetVideoChannelSettings>(registry);
    qIoRegisterType<QPelkSetVideoChannelSettings>(registry);
    qIoRegisterType<QPelkSetServerManager>(registry);
    qIoRegisterType<QPelkGetServerManager>(registry);
    qIoRegisterType<QPelkGetServerManagerSystem>(registry);
    qIoRegisterType<QPelkServerManagerSendReport>(registry);
    qIoRegisterType<QPelkExportAviStart>(registry);
    qIoRegisterType<QPelkExportAviProgress>(registry);
    qIoRegisterType<QPelkSetFisheyeConfigurationCmd>(registry);
}
