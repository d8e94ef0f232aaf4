/*
 * Checks that registering the user group yields eighteen types with the expected ids, names and
 * order, and that objects made through a registry report those names and start with default
 * payloads. One table of expected rows drives the registration test, while the other two tests
 * fill a registry of their own, so no test depends on another's state.
 */
#include "messages/user_messages/usermessages.h"

#include "tests/support/framework/messagegrouptest.h"

#include <gtest/gtest.h>

using namespace tolmarc::test;

namespace {

// Row order is the expected registration order, so a new type goes in at the same place here and
// in registerUserMessages. The flag is false for UserImpersonate alone, the one type declared with
// Q_IO_MESSAGE instead of Q_IO_COMMAND.
const std::vector<QGroupTypeRow> kTable = {
    {"UserImpersonate", "{7E26D3F6-313D-4879-8609-2D063BF60CDE}", false},
    {"UserGetDomainUserList", "{2922AE7F-1D32-42B2-B935-9EF98DF6FDD0}", true},
    {"UserGetDomainGroupList ", "{4C7A331B-6C54-4D66-87F1-549263AAB268}", true},
    {"UserGetUserList ", "{9955C4BA-0312-4FC1-853D-58CBA29F6169}", true},
    {"UserGetUser", "{33F1223A-D57B-492E-B33E-F9F55CBD20A8}", true},
    {"UserSetUser", "{3AF1CE49-97D0-483C-A3F2-324CB390F35B}", true},
    {"UserDelUser", "{7D9064EC-8C09-4041-9453-31061418723E}", true},
    {"UserGetGroupList", "{33EABC41-3449-4807-A660-FEA1858A9125}", true},
    {"UserGetGroup", "{34944628-B326-4D82-9C6E-45338B942475}", true},
    {"UserSetGroup", "{1DA8238A-C2A1-4910-9D9D-373FE5146C6A}", true},
    {"UserDelGroup", "{6EC181C3-1882-4900-97DE-E1F8CAA0F834}", true},
    {"UserGetDeviceList", "{23B0AC7F-8B06-4690-836C-2ED818012C44}", true},
    {"UserGetDeviceSchema", "{BEAC828C-E82D-480D-906A-AB83D9167178}", true},
    {"UserGetDefaultRights", "{B3B69727-F53A-4336-8FD3-DCBD7A1D6991}", true},
    {"UserSetRescuePassword", "{3288AF5C-FD30-4591-B927-48D6A1228537}", true},
    {"UserAddTemporaryAccount", "{DDB2ACA9-5A2F-4C46-92D9-579928731331}", true},
    {"UserGetDvrCredentials", "{031A47DC-6BBB-47ED-8611-A64431AAC8B8}", true},
    {"UserGetDvrAccountData", "{C8489F21-499F-4BE8-A7AE-5F8D494D257B}", true},
};

} // namespace

TEST(UserMessages, RegistersTheTableInOrder)
{
    QRecordingIoManager registry;
    registerUserMessages(&registry);
    expectRegisteredInOrder(registry, kTable);
    for (const QGroupTypeRow &row : kTable)
        expectTypeRoundTrips(registry, row);

    // The registry refuses the second registration of every type.
    const int count = registry.typeNames().size();
    registerUserMessages(&registry);
    EXPECT_EQ(registry.typeNames().size(), count);
    // Passes by returning: a null registry must not be dereferenced.
    registerUserMessages(nullptr);
}

TEST(UserMessages, TheTrailingBlankIsPartOfTwoNames)
{
    QIoManager registry;
    registerUserMessages(&registry);
    struct Row
    {
        const char *name;
        bool found;
    };
    // Names are paired with and without the blank; the last pair turns the expectation round,
    // since that name is registered without one.
    const Row rows[] = {{"UserGetUserList ", true}, {"UserGetUserList", false},
        {"UserGetDomainGroupList ", true}, {"UserGetDomainGroupList", false},
        {"UserGetDomainUserList", true}, {"UserGetDomainUserList ", false}};
    for (const Row &row : rows) {
        // A fresh holder for each row keeps one lookup's object out of the next.
        QIfHolder<IfMsgBase> created;
        EXPECT_EQ(registry.createByName(row.name, created.slot()), row.found)
            << '"' << row.name << '"';
    }
    QIfHolder<IfMsgBase> list;
    ASSERT_TRUE(registry.createById(IfUserGetUserList::kId, list.slot()));
    EXPECT_EQ(list->typeName(), QStringLiteral("UserGetUserList "));
    EXPECT_EQ(qIoCreate<QUserGetDomainGroupList>(&registry)->typeName(),
        QStringLiteral("UserGetDomainGroupList "));
    EXPECT_EQ(qIoCreate<QUserGetDomainUserList>(&registry)->typeName(),
        QStringLiteral("UserGetDomainUserList"));
}

TEST(UserMessages, NewCommandsCarryEmptyRecords)
{
    QIoManager registry;
    registerUserMessages(&registry);
    QIfHolder<QUserAddTemporaryAccount> temporary = qIoCreate<QUserAddTemporaryAccount>(&registry);
    ASSERT_TRUE(temporary);
    // 85 bytes of user data, 8 + 8 for the two params, 4 for flags and 4 for the count of the
    // empty auxData list make 109.
    EXPECT_EQ(temporary->requestSize(), 109);
    EXPECT_EQ(temporary->responseSize(), 0);
    QIfHolder<QUserImpersonate> impersonate = qIoCreate<QUserImpersonate>(&registry);
    ASSERT_TRUE(impersonate);
    // 85 bytes of user data, 4 for flags and 4 for the empty auxData list.
    EXPECT_EQ(impersonate->dataSize(), 93);
    EXPECT_EQ(qIoCreate<QUserGetDvrAccountData>(&registry)->responseSize(), 89);
}
