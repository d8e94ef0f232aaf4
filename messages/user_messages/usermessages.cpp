/*
 * Hands the user group's types to a registry one after another. The calls share no state beyond
 * the registry passed in.
 */
#include "messages/user_messages/usermessages.h"

void registerUserMessages(IfIoManager *registry)
{
    if (!registry)
        return;
    // These calls fix the registration order, which the expected table in usermessages_test.cpp
    // repeats row by row; add or move a type in both.
    qIoRegisterType<QUserImpersonate>(registry);
    qIoRegisterType<QUserGetDomainUserList>(registry);
    qIoRegisterType<QUserGetDomainGroupList>(registry);
    qIoRegisterType<QUserGetUserList>(registry);
    qIoRegisterType<QUserGetUser>(registry);
    qIoRegisterType<QUserSetUser>(registry);
    qIoRegisterType<QUserDelUser>(registry);
    qIoRegisterType<QUserGetGroupList>(registry);
    qIoRegisterType<QUserGetGroup>(registry);
    qIoRegisterType<QUserSetGroup>(registry);
    qIoRegisterType<QUserDelGroup>(registry);
    qIoRegisterType<QUserGetDeviceList>(registry);
    qIoRegisterType<QUserGetDeviceSchema>(registry);
    qIoRegisterType<QUserGetDefaultRights>(registry);
    qIoRegisterType<QUserSetRescuePassword>(registry);
    qIoRegisterType<QUserAddTemporaryAccount>(registry);
    qIoRegisterType<QUserGetDvrCredentials>(registry);
    qIoRegisterType<QUserGetDvrAccountData>(registry);
}
