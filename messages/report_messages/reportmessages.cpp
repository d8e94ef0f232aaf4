/*
 * Registers the report commands with the registry passed in, one call per type, and returns before
 * the first call if that registry is null.
 */
#include "messages/report_messages/reportmessages.h"

void registerReportMessages(IfIoManager *registry)
{
    if (!registry)
        return;
    qIoRegisterType<QReportCreate>(registry);
    qIoRegisterType<QReportQuery>(registry);
    qIoRegisterType<QReportGetInfo>(registry);
    qIoRegisterType<QReportSetInfo>(registry);
    qIoRegisterType<QReportGetStatus>(registry);
    qIoRegisterType<QReportGetConfig>(registry);
    qIoRegisterType<QReportGetDvrNames>(registry);
    qIoRegisterType<QReportUpdateData>(registry);
}
