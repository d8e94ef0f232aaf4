/*
 * Fills a registry with the group's two notifications and fourteen commands, one registration call
 * per type.
 */
#include "messages/hardware_messages/hardwaremessages.h"

void registerHardwareMessages(IfIoManager *registry)
{
    // The order of these calls is the registration order, and kTypes in hardwaremessages_test.cpp
    // repeats it row by row, so a type added or moved here needs the same change there.
    qIoRegisterType<QHardwareListNotify>(registry);
    qIoRegisterType<QHardwareStateNotify>(registry);
    qIoRegisterType<QHardwareCategoryList>(registry);
    qIoRegisterType<QHardwareTypeList>(registry);
    qIoRegisterType<QHardwareDeviceList>(registry);
    qIoRegisterType<QHardwareStateList>(registry);
    qIoRegisterType<QHardwareRemove>(registry);
    qIoRegisterType<QHardwareDiscoveryStart>(registry);
    qIoRegisterType<QHardwareDiscoveryCancel>(registry);
    qIoRegisterType<QHardwareDiscoveryData>(registry);
    qIoRegisterType<QHardwareChannelList>(registry);
    qIoRegisterType<QHardwareConnectChannel>(registry);
    qIoRegisterType<QHardwareDisconnectChannel>(registry);
    qIoRegisterType<QHardwareGetConnectedChannel>(registry);
    qIoRegisterType<QHardwareConnect>(registry);
    qIoRegisterType<QHardwareDisconnect>(registry);
}
