/*
 * Enters the mail group's five command types in a registry, from which callers can then create the
 * commands.
 */
#include "messages/smtp_messages/smtpmessages.h"

void registerSmtpMessages(IfIoManager *registry)
{
    if (!registry)
        return;
    qIoRegisterType<QSmtpGetConfiguration>(registry);
    qIoRegisterType<QSmtpSetConfiguration>(registry);
    qIoRegisterType<QSmtpSendMail>(registry);
    qIoRegisterType<QSmtpSetSchedulerMail>(registry);
    qIoRegisterType<QSmtpGetSchedulerMail>(registry);
}
