/*
 * Fills the given registry with the recorder list types, the two notifications first and the
 * eleven commands after them. A type added to the group's header also needs its own call here.
 */
#include "messages/dvr_manager_messages/dvrmanagermessages.h"

void registerDvrManagerMessages(IfIoManager *manager)
{
    qIoRegisterType<QDvrListChanged>(manager);
    qIoRegisterType<QDvrChanged>(manager);
    qIoRegisterType<QDvrAddGroup>(manager);
    qIoRegisterType<QDvrDelGroup>(manager);
    qIoRegisterType<QDvrSetGroupName>(manager);
    qIoRegisterType<QDvrAdd>(manager);
    qIoRegisterType<QDvrDel>(manager);
    qIoRegisterType<QDvrSet>(manager);
    qIoRegisterType<QDvrMove>(manager);
    qIoRegisterType<QDvrGetTree>(manager);
    qIoRegisterType<QDvrGetList>(manager);
    qIoRegisterType<QDvrGet>(manager);
    qIoRegisterType<QDvrConfirmAlarm>(manager);
}
