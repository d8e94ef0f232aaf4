/*
 * Registers the plate recognition types one by one; the order of the calls is the order the
 * group's test expects.
 */
#include "messages/lpr_messages/lprmessages.h"

void registerLprMessages(IfIoManager *registry)
{
    qIoRegisterType<QLprEventNotify>(registry);
    qIoRegisterType<QLprQuery>(registry);
    qIoRegisterType<QLprGetDetails>(registry);
    qIoRegisterType<QLprSetConfig>(registry);
    qIoRegisterType<QLprGetConfig>(registry);
    qIoRegisterType<QLprSetSchedulerEvent>(registry);
    qIoRegisterType<QLprGetSchedulerEvent>(registry);
}
