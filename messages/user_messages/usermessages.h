#pragma once

// The command and message types of the user group, in registration order.
// Two registered names end in a blank ("UserGetDomainGroupList ",
// "UserGetUserList "): they are registered, returned by typeName and found
// only with it; their classes and interfaces have no blank.

#include "framework/iotype.h"
#include "messages/user_messages/userpayloads.h"

Q_IO_MESSAGE(QUserImpersonate, IfUserImpersonate, "UserImpersonate", QUserImpersonateMsg,
    "{7E26D3F6-313D-4879-8609-2D063BF60CDE}")
Q_IO_COMMAND(QUserGetDomainUserList, IfUserGetDomainUserList, "UserGetDomainUserList",
    QUserGetDomainUserListReq, QUserGetDomainUserListRes, "{2922AE7F-1D32-42B2-B935-9EF98DF6FDD0}")
Q_IO_COMMAND(QUserGetDomainGroupList, IfUserGetDomainGroupList, "UserGetDomainGroupList ",
    QUserGetDomainGroupListReq, QUserGetDomainGroupListRes,
    "{4C7A331B-6C54-4D66-87F1-549263AAB268}")
Q_IO_COMMAND(QUserGetUserList, IfUserGetUserList, "UserGetUserList ", QUserGetUserListReq,
    QUserGetUserListRes, "{9955C4BA-0312-4FC1-853D-58CBA29F6169}")
Q_IO_COMMAND(QUserGetUser, IfUserGetUser, "UserGetUser", QUserGetUserReq, QUserGetUserRes,
    "{33F1223A-D57B-492E-B33E-F9F55CBD20A8}")
Q_IO_COMMAND(QUserSetUser, IfUserSetUser, "UserSetUser", QUserSetUserReq, QUserSetUserRes,
    "{3AF1CE49-97D0-483C-A3F2-324CB390F35B}")
Q_IO_COMMAND(QUserDelUser, IfUserDelUser, "UserDelUser", QUserDelUserReq, QUserDelUserRes,
    "{7D9064EC-8C09-4041-9453-31061418723E}")
Q_IO_COMMAND(QUserGetGroupList, IfUserGetGroupList, "UserGetGroupList", QUserGetGroupListReq,
    QUserGetGroupListRes, "{33EABC41-3449-4807-A660-FEA1858A9125}")
Q_IO_COMMAND(QUserGetGroup, IfUserGetGroup, "UserGetGroup", QUserGetGroupReq, QUserGetGroupRes,
    "{34944628-B326-4D82-9C6E-45338B942475}")
Q_IO_COMMAND(QUserSetGroup, IfUserSetGroup, "UserSetGroup", QUserSetGroupReq, QUserSetGroupRes,
    "{1DA8238A-C2A1-4910-9D9D-373FE5146C6A}")
Q_IO_COMMAND(QUserDelGroup, IfUserDelGroup, "UserDelGroup", QUserDelGroupReq, QUserDelGroupRes,
    "{6EC181C3-1882-4900-97DE-E1F8CAA0F834}")
Q_IO_COMMAND(QUserGetDeviceList, IfUserGetDeviceList, "UserGetDeviceList", QUserGetDeviceListReq,
    QUserGetDeviceListRes, "{23B0AC7F-8B06-4690-836C-2ED818012C44}")
Q_IO_COMMAND(QUserGetDeviceSchema, IfUserGetDeviceSchema, "UserGetDeviceSchema",
    QUserGetDeviceSchemaReq, QUserGetDeviceSchemaRes, "{BEAC828C-E82D-480D-906A-AB83D9167178}")
Q_IO_COMMAND(QUserGetDefaultRights, IfUserGetDefaultRights, "UserGetDefaultRights",
    QUserGetDefaultRightsReq, QUserGetDefaultRightsRes, "{B3B69727-F53A-4336-8FD3-DCBD7A1D6991}")
Q_IO_COMMAND(QUserSetRescuePassword, IfUserSetRescuePassword, "UserSetRescuePassword",
    QUserSetRescuePasswordReq, QUserSetRescuePasswordRes, "{3288AF5C-FD30-4591-B927-48D6A1228537}")
Q_IO_COMMAND(QUserAddTemporaryAccount, IfUserAddTemporaryAccount, "UserAddTemporaryAccount",
    QUserAddTemporaryAccountReq, QUserAddTemporaryAccountRes,
    "{DDB2ACA9-5A2F-4C46-92D9-579928731331}")
Q_IO_COMMAND(QUserGetDvrCredentials, IfUserGetDvrCredentials, "UserGetDvrCredentials",
    QUserGetDvrCredentialsReq, QUserGetDvrCredentialsRes, "{031A47DC-6BBB-47ED-8611-A64431AAC8B8}")
Q_IO_COMMAND(QUserGetDvrAccountData, IfUserGetDvrAccountData, "UserGetDvrAccountData",
    QUserGetDvrAccountDataReq, QUserGetDvrAccountDataRes, "{C8489F21-499F-4BE8-A7AE-5F8D494D257B}")

// Registers the eighteen types above, in this order, into the registry; a
// type whose id or name is already registered is refused by the registry and
// the rest are still registered, so running it twice changes nothing. Null
// registry: nothing happens.
//
// Called by all three programs with the same table: TolmarcConfig from the
// users plug-in QKivPluginUsers when the shell initialises it, Tolmarc when
// its user manager plug-in QUserManager initialises, Brantry at start-up with
// its other groups.
void registerUserMessages(IfIoManager *registry);
