#include "messages/http_messages/httpmessages.h"

void registerHttpMessages(IfIoManager *registry)
{
    if (!registry)
        return;
    qIoRegisterType<QHttpGetConfiguration>(registry);
    qIoRegisterType<QHttpSetConfiguration>(registry);
}
