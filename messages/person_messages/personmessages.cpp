/*
 * Passes person types to the caller's registry one by one, the notification first, in the header's
 * order of declaration.
 */
#include "messages/person_messages/personmessages.h"

void registerPersonMessages(IfIoManager *registry)
{
    qIoRegisterType<QPersonListChangedNotify>(registry);
    qIoRegisterType<QSetPersonImagesPath>(registry);
    qIoRegisterType<QGetPersonImagesPath>(registry);
    qIoRegisterType<QSetPerson>(registry);
    qIoRegisterType<QDelPerson>(registry);
    qIoRegisterType<QGetPersons>(registry);
}
