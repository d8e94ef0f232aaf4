#include "messages/vca_messages/vcamessages.h"

void registerVcaMessages(IfIoManager *registry)
{
    qIoRegisterType<QVcaEventNotify>(registry);
    qIoRegisterType<QVcaQuery>(registry);
    qIoRegisterType<QVcaGetInfo>(registry);
    qIoRegisterType<QVcaSetSchedulerEvent>(registry);
    qIoRegisterType<QVcaGetSchedulerEvent>(registry);
}
