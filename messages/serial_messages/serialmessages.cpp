/*
 * Registers the group's two messages and 27 commands with the given manager, one call for each
 * type. There is no other state here, so calling it twice with the same manager adds nothing the
 * second time.
 */
#include "messages/serial_messages/serialmessages.h"

void registerSerialMessages(IfIoManager *registry)
{
    // The order of these calls is checked by the group's test against its own table. A new type
    // needs its line at the same place here, in the header and in that table.
    qIoRegisterType<QSerialDataMsg>(registry);
    qIoRegisterType<QSerialStatusChangedMsg>(registry);
    qIoRegisterType<QSerialGetPortList>(registry);
    qIoRegisterType<QSerialGetTypes>(registry);
    qIoRegisterType<QSerialDelPort>(registry);
    qIoRegisterType<QSerialSetConfig>(registry);
    qIoRegisterType<QSerialGetConfig>(registry);
    qIoRegisterType<QSerialGetStatus>(registry);
    qIoRegisterType<QSerialWriteData>(registry);
    qIoRegisterType<QSerialSetCapture>(registry);
    qIoRegisterType<QSerialGetCapture>(registry);
    qIoRegisterType<QSerialGetCaptureBuffer>(registry);
    qIoRegisterType<QSerialSetPortWriteAction>(registry);
    qIoRegisterType<QSerialGetPortWriteAction>(registry);
    qIoRegisterType<QSerialSetPortReadEvent>(registry);
    qIoRegisterType<QSerialGetPortReadEvent>(registry);
    // From here on the types use the records of the special port kinds.
    qIoRegisterType<QSerialMurrinSnifferAddPort>(registry);
    qIoRegisterType<QSerialMurrinSnifferSetConfig>(registry);
    qIoRegisterType<QSerialMurrinSnifferGetConfig>(registry);
    qIoRegisterType<QSerialMurrinSnifferGetList>(registry);
    qIoRegisterType<QSerialVirtualFileAddPort>(registry);
    qIoRegisterType<QSerialVirtualFileSetConfig>(registry);
    qIoRegisterType<QSerialVirtualFileGetConfig>(registry);
    qIoRegisterType<QSerialTcpAddPort>(registry);
    qIoRegisterType<QSerialTcpSetConfig>(registry);
    qIoRegisterType<QSerialTcpGetConfig>(registry);
    qIoRegisterType<QSerialAddFuelPosClient>(registry);
    qIoRegisterType<QSerialSetFuelPosClientConfig>(registry);
    qIoRegisterType<QSerialGetFuelPosClientConfig>(registry);
}
