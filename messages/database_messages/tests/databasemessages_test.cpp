/*
 * Checks how the database group registers its types and what a newly created command holds. A
 * recording registry is filled once and compared with a table of names and ids, and each table row
 * then drives a check of its own type. The second test creates two commands through a plain
 * registry and inspects their default records and binary sizes.
 */
#include "messages/database_messages/databasemessages.h"

#include "tests/support/framework/messagegrouptest.h"

#include <gtest/gtest.h>

using namespace tolmarc::test;

namespace {

// The rows stand in registration order, because the comparison below is by position as well as by
// content.
const std::vector<QGroupTypeRow> kTable = {
    {"DbSetDatabase", "{BD1B654C-511B-4706-B846-44C3FA6B94A5}", true},
    {"DbGetDatabase", "{00B17DF7-305C-4567-87C7-8F3043D98D8E}", true},
    {"DbGetStatus", "{5830D4B1-E5BB-41B0-A6D7-B82F3262BF05}", true},
    {"DbGetPluginList", "{B3F2BAAF-EADC-43B9-825B-BE6B610BB5D5}", true},
    {"DbStartClean", "{4289C077-0500-4F54-BB61-8C9BBC082CF8}", true},
    {"DbScheduleClean", "{D2A31067-C840-45B8-8110-8F62AB5596B4}", true},
    {"DbGetCleanupConfig", "{181E9BEA-8C71-4479-A42C-3437BCF14E7E}", true},
    {"DbStartBackup", "{7B18E976-2803-4263-B921-DC371222A564}", true},
    {"DbCancelBackup", "{693EB7D6-6587-46BF-A60E-4E5DAE56C3A4}", true},
    {"DbGetBackupState", "{8B666514-03CD-432D-90B5-4D654E700EC7}", true},
    {"DbSetBackupDatabase", "{4192807B-ECA3-4967-BF4A-348C2CC1849D}", true},
    {"DbGetBackupDatabase", "{EEA377B7-945A-4EFF-98AB-1A9772CD9776}", true},
    {"DbConvertAccessDatabase", "{BB2F5802-69B6-4E28-98FA-33D807458FD3}", true},
};

} // namespace

TEST(DatabaseMessages, RegistersTheTableInOrder)
{
    QRecordingIoManager registry;
    registerDatabaseMessages(&registry);
    expectRegisteredInOrder(registry, kTable);
    for (const QGroupTypeRow &row : kTable)
        expectTypeRoundTrips(registry, row);

    // The registry refuses the second registration of every type.
    const int count = registry.typeNames().size();
    registerDatabaseMessages(&registry);
    EXPECT_EQ(registry.typeNames().size(), count);
    // A null registry must be tolerated; the test passes this line when the call returns.
    registerDatabaseMessages(nullptr);
}

TEST(DatabaseMessages, AFreshCommandCarriesTheDefaults)
{
    QIoManager registry;
    registerDatabaseMessages(&registry);
    QIfHolder<QDbStartBackup> backup = qIoCreate<QDbStartBackup>(&registry);
    ASSERT_TRUE(backup);
    // An empty request takes cleanup 1 + from 8 + to 8 + list count 4 = 21 bytes.
    EXPECT_EQ(backup->requestSize(), 21);
    QIfHolder<QDbGetBackupState> state = qIoCreate<QDbGetBackupState>(&registry);
    ASSERT_TRUE(state);
    EXPECT_FALSE(state->responseRecord().canceled);
    // canceled 1 + empty message 4 + progress 4 = 9 bytes.
    EXPECT_EQ(state->responseSize(), 9);
}
