"""The users group (user_messages), from its record tables."""
from groups.schema import arr, lst, rec, zero

G = "user_messages"
S, I, L, B, BY = "string", "int32", "int64", "bool", "bytes"

RECORDS = {
    "UserDataItem": (G, [("id", S), ("value", S)]),
    "UserInfo": (G, [
        ("login", S), ("passwordMd5", S), ("description", S), ("groupId", L), ("ipList", lst(I)),
        ("timeAccess", lst(B)), ("data", lst(rec("UserDataItem"))), ("authType", I), ("domain", S),
        ("sid", S)]),
    "UserGroupDeviceType": (G, [("type", S), ("mask", lst(B))]),
    "UserGroupDevice": (G, [
        ("device", S), ("defaultRights", B), ("admin", B), ("types", lst(rec("UserGroupDeviceType"))),
        ("data", lst(rec("UserDataItem")))]),
    "UserGroupInfo": (G, [
        ("id", L), ("name", S), ("description", S), ("domain", S), ("domainAuth", B), ("domainGroupSid", S),
        ("domainGroupMatchPriority", I), ("defaultRights", lst(S)), ("devices", lst(rec("UserGroupDevice"))),
        ("data", lst(rec("UserDataItem")))]),
    "UserData": (G, [("user", rec("UserInfo")), ("group", rec("UserGroupInfo"))]),
    "UserListItem": (G, [("login", S), ("description", S), ("authType", I), ("domain", S), ("groupId", L)]),
    "UserGroupListItem": (G, [
        ("id", L), ("name", S), ("description", S), ("domain", S), ("sid", S), ("domainAuth", B)]),
    "DomainUserInfo": (G, [
        ("login", S), ("domain", S), ("sid", S), ("fullName", S), ("description", S), ("auxData", S)]),
    "DomainGroupInfo": (G, [("name", S), ("domain", S), ("sid", S), ("description", S), ("auxData", S)]),
    "UserImpersonateMsg": (G, [
        ("userData", rec("UserData")), ("flags", I), ("auxData", lst(rec("UserDataItem")))]),
    "UserGetDomainUserListReq": (G, [("forceReload", B)]),
    "UserGetDomainUserListRes": (G, [("userList", lst(rec("DomainUserInfo"))), ("resultMessage", S)]),
    "UserGetDomainGroupListReq": (G, [("forceReload", B)]),
    "UserGetDomainGroupListRes": (G, [("groupList", lst(rec("DomainGroupInfo"))), ("resultMessage", S)]),
    "UserGetUserListReq": (G, []),
    "UserGetUserListRes": (G, [("users", lst(rec("UserListItem")))]),
    "UserGetUserReq": (G, [("login", S)]),
    "UserGetUserRes": (G, [("user", rec("UserInfo"))]),
    "UserSetUserReq": (G, [("user", rec("UserInfo"))]),
    "UserSetUserRes": (G, []),
    "UserDelUserReq": (G, [("login", S)]),
    "UserDelUserRes": (G, []),
    "UserGetGroupListReq": (G, []),
    "UserGetGroupListRes": (G, [("groups", lst(rec("UserGroupListItem")))]),
    "UserGetGroupReq": (G, [("id", L)]),
    "UserGetGroupRes": (G, [("group", rec("UserGroupInfo"))]),
    "UserSetGroupReq": (G, [("group", rec("UserGroupInfo"))]),
    "UserSetGroupRes": (G, []),
    "UserDelGroupReq": (G, [("id", L)]),
    "UserDelGroupRes": (G, []),
    "UserGetDeviceListReq": (G, []),
    "UserGetDeviceListRes": (G, [("ids", lst(S)), ("names", lst(S))]),
    "UserGetDeviceSchemaReq": (G, [("deviceId", S)]),
    "UserGetDeviceSchemaRes": (G, [("schema", S)]),
    "UserGetDefaultRightsReq": (G, []),
    "UserGetDefaultRightsRes": (G, [("defaultRights", lst(S)), ("descriptions", lst(S))]),
    "UserSetRescuePasswordReq": (G, [("password", S)]),
    "UserSetRescuePasswordRes": (G, []),
    "UserAddTemporaryAccountReq": (G, [
        ("userData", rec("UserData")), ("param1", L), ("param2", L), ("flags", I),
        ("auxData", lst(rec("UserDataItem")))]),
    "UserAddTemporaryAccountRes": (G, []),
    "UserGetDvrCredentialsReq": (G, []),
    "UserGetDvrCredentialsRes": (G, [
        ("login", S), ("password", S), ("validUntil", L), ("auxData", lst(rec("UserDataItem")))]),
    "UserGetDvrAccountDataReq": (G, [
        ("dvrId", S), ("login", S), ("password", S), ("auxData", lst(rec("UserDataItem")))]),
    "UserGetDvrAccountDataRes": (G, [("userData", rec("UserData")), ("auxData", lst(rec("UserDataItem")))]),
}



def z(name, /, **kw):
    return zero(RECORDS, name, **kw)


CASES = {
    "user_info_new": ("UserInfo", z("UserInfo")),
    "group_info_new": ("UserGroupInfo", z("UserGroupInfo")),
    "user_data_new": ("UserData", z("UserData")),
    "impersonate_new": ("UserImpersonateMsg", z("UserImpersonateMsg")),
    "temporary_account_new": ("UserAddTemporaryAccountReq", z("UserAddTemporaryAccountReq")),
    "dvr_account_res_new": ("UserGetDvrAccountDataRes", z("UserGetDvrAccountDataRes")),
    "user_info_lists": ("UserInfo", z("UserInfo", ipList=[1, 2], timeAccess=[True, False, True])),
    "group_device_video": ("UserGroupDevice", z("UserGroupDevice", types=[z("UserGroupDeviceType", type="video", mask=[True])])),
    "group_req_minus_one": ("UserGetGroupReq", z("UserGetGroupReq", id=-1)),
    "domain_user_list_req_reload": ("UserGetDomainUserListReq", z("UserGetDomainUserListReq", forceReload=True)),
    "domain_group_list_res_x": ("UserGetDomainGroupListRes", z("UserGetDomainGroupListRes", resultMessage="x")),
    "impersonate_full": ("UserImpersonateMsg", z("UserImpersonateMsg", userData=z("UserData", user=z("UserInfo", login="anna", passwordMd5="5f4dcc3b5aa765d61d8327deb882cf99", description="Kasse \u00fc", groupId=9223372036854775807, ipList=[-1062731519], timeAccess=[True, False], data=[z("UserDataItem", id="k", value="v")], authType=2, domain="CORP", sid="S-1-5-21"), group=z("UserGroupInfo", id=7, name="Operators", description="", domain="CORP", domainAuth=True, domainGroupSid="S-1-5-32", domainGroupMatchPriority=-3, defaultRights=["video", "audio"], devices=[z("UserGroupDevice", device="pelk", defaultRights=False, admin=True, types=[z("UserGroupDeviceType", type="video.arch", mask=[False, True]), z("UserGroupDeviceType", type="audio", mask=[])], data=[z("UserDataItem", id="a", value="")])], data=[])), flags=3, auxData=[z("UserDataItem", id="x", value="y"), z("UserDataItem", id="", value="z")])),
    "user_list_res": ("UserGetUserListRes", z("UserGetUserListRes", users=[z("UserListItem", login="a", description="d", authType=1, domain="D", groupId=5), z("UserListItem", login="b")])),
    "group_list_res": ("UserGetGroupListRes", z("UserGetGroupListRes", groups=[z("UserGroupListItem", id=1, name="n", description="d", domain="D", sid="S", domainAuth=True)])),
    "domain_user_list_res": ("UserGetDomainUserListRes", z("UserGetDomainUserListRes", userList=[z("DomainUserInfo", login="l", domain="D", sid="S", fullName="F", description="", auxData="")], resultMessage="")),
    "default_rights_res": ("UserGetDefaultRightsRes", z("UserGetDefaultRightsRes", defaultRights=["video", "audio"], descriptions=["Video", "Audio"])),
    "dvr_credentials_res": ("UserGetDvrCredentialsRes", z("UserGetDvrCredentialsRes", login="svc", password="pw", validUntil=1700000000000, auxData=[z("UserDataItem", id="i", value="v")])),
    "dvr_account_req": ("UserGetDvrAccountDataReq", z("UserGetDvrAccountDataReq", dvrId="pelk.0123", login="anna", password="secret", auxData=[])),
    "temporary_account_req": ("UserAddTemporaryAccountReq", z("UserAddTemporaryAccountReq", param1=-2, param2=4294967296, flags=1, userData=z("UserData", user=z("UserInfo", login="tmp"), group=z("UserGroupInfo", id=3)))),
}
