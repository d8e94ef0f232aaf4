// Registration of the point-of-sale types and what the classes add.

#include "messages/pos_messages/posmessages.h"
#include "messages/pos_messages/posservice.h"
#include "tests/support/framework/messagegrouptest.h"

#include <QSet>

using namespace tolmarc::test;

namespace {

// Ids are repeated here rather than taken from the classes, so an accidental change in the header
// fails the test. Order must follow registerPosMessages, and only the first row is no command.
const std::vector<QGroupTypeRow> kTable = {
    {"PosEventNotify", "{3963F555-B0CE-4278-8E20-DEB1F5403DF7}", false},
    {"PosGetConfig", "{61542103-60A3-4D18-A656-A24FA84CC891}", true},
    {"PosEventQuery", "{92E87A8F-4AB4-4196-8739-41ED922DC0BC}", true},
    {"PosCashiersQuery", "{066DE6F3-44EC-4536-9E39-55F3DA100A5C}", true},
    {"PosGetNextEvents", "{B9045AB5-96A8-4E22-8119-FBDC71253E9E}", true},
    {"PosSet", "{96282324-5594-4DAF-9FE3-D1F09B45E2DF}", true},
    {"PosDel", "{B6A80F01-2508-4408-979F-324A1608A002}", true},
    {"PosGetList", "{C388A427-2914-45BF-A8DE-E68687288494}", true},
    {"PosGetProtocolList", "{22FF39D2-F409-4961-8FCA-0FAE973B412F}", true},
    {"PosGetProtocol", "{C8DA6CFB-32D5-45A7-AB99-9F8F05BB122D}", true},
    {"PosAddProtocol", "{6C00EC72-4FB0-407D-ADA0-9746C2F0667E}", true},
    {"PosDelProtocol", "{9120D354-7501-46C3-96DE-4DD2EBBAE345}", true},
    {"PosParseBuffer", "{E17F9993-1238-4D74-8A00-E0A4247399CD}", true},
    {"PosGetEventTypes", "{44E60580-F42E-4990-A00E-A0BD4BC371E2}", true},
    {"PosSetEventTypes", "{29AFAB81-ACFC-4413-A03B-1ECD271E958D}", true},
    {"PosGetColumnNames", "{88BA2CB8-3CBD-439C-A2D8-3B53A3412729}", true},
    {"PosSetColumnNames", "{F0B70C6D-123A-4EAE-B24D-9407CB4D4D53}", true},
    {"PosGetSerialPorts", "{29F74637-235C-4810-BC82-E67B0B9728E3}", true},
    {"PosSetSchedulerEvent", "{05B5C0AA-A1BC-4AFF-9350-862F79A777AF}", true},
    {"PosGetSchedulerEvent", "{63F535A6-9DBE-4AAF-AFA3-ED7AB7C19978}", true},
    {"PosAddImage", "{09992FC0-35AD-43D5-93B3-127279C37C71}", true},
    {"PosDelImage", "{BF3FA1FA-5EAC-499C-990E-155AB7CCE145}", true},
    {"PosGetImage", "{285F07DA-0CFE-4DD1-8678-62194B3FBFF2}", true},
    {"PosGetImageList", "{DC64E938-920E-475F-9B64-3D1D4401D2B7}", true},
};

} // namespace

TEST(PosMessages, RegistersTheTableInOrder)
{
    // The recording manager keeps the sequence of registrations, which the order check needs.
    QRecordingIoManager registry;
    registerPosMessages(&registry);
    expectRegisteredInOrder(registry, kTable);
    for (const QGroupTypeRow &row : kTable)
        expectTypeRoundTrips(registry, row);
}

TEST(PosMessages, SecondRegistrationKeepsTheFirst)
{
    QIoManager registry;
    registerPosMessages(&registry);
    // All 24 types are offered again. The count must stay at 24, and the round trips afterwards
    // show that the first entries still work.
    registerPosMessages(&registry);
    EXPECT_EQ(registry.typeNames().size(), int(kTable.size()));
    for (const QGroupTypeRow &row : kTable)
        expectTypeRoundTrips(registry, row);
}

TEST(PosMessages, NewTypesHoldTheirDefaults)
{
    QIoManager registry;
    registerPosMessages(&registry);

    QIfHolder<QPosEventNotify> notify = qIoCreate<QPosEventNotify>(&registry);
    ASSERT_TRUE(notify);
    EXPECT_EQ(notify->dataRecord().auxCamera1, -1);
    EXPECT_EQ(notify->dataRecord().auxCamera2, -1);
    EXPECT_EQ(notify->dataRecord().event.transactionId, -1);
    // An empty event takes 196 bytes: 15 64-bit numbers including the four of value (120 bytes),
    // posId and type (8), seven single strings (28), the four strings of data (16), and 24 more
    // for the three amounts payment, change and tax. The two camera numbers add 8. The fixed
    // arrays carry no count.
    EXPECT_EQ(notify->dataSize(), 204);
    EXPECT_EQ(notify->forwardFilter(), nullptr);

    QIfHolder<QPosEventQuery> query = qIoCreate<QPosEventQuery>(&registry);
    ASSERT_TRUE(query);
    // The sum is seven 64-bit numbers (56), maxEventCount (4), one bool (1), three empty lists
    // (12), three empty strings (12) and two column filters of 16 each (32).
    EXPECT_EQ(query->requestSize(), 117);
    // toByteArray returns an empty array when writing fails, so equal sizes also prove that the
    // write succeeded.
    EXPECT_EQ(query->requestSize(), query->requestRecord().toByteArray().size());
    EXPECT_TRUE(query->isPending());

    QIfHolder<QPosDel> del = qIoCreate<QPosDel>(&registry);
    ASSERT_TRUE(del);
    del->requestRecord().id = 12345;
    EXPECT_EQ(del->requestSize(), 4);
    QIfHolder<QPosGetNextEvents> next = qIoCreate<QPosGetNextEvents>(&registry);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->requestSize(), 24);
    // One 64-bit and four 32-bit fields make 24 bytes, and since all default to 0 the whole
    // encoding is zeros.
    EXPECT_EQ(qIoToBinary(next->requestRecord()), QByteArray(24, '\0'));
    QIfHolder<QPosSetSchedulerEvent> scheduler = qIoCreate<QPosSetSchedulerEvent>(&registry);
    ASSERT_TRUE(scheduler);
    // The defaults are 0, not the -1 that stands for all, so a caller who wants every terminal or
    // event type has to set -1.
    EXPECT_EQ(scheduler->requestRecord().posId, 0);
    EXPECT_EQ(scheduler->requestRecord().eventType, 0);

    // An empty part reads from no bytes.
    QIfHolder<QPosGetConfig> config = qIoCreate<QPosGetConfig>(&registry);
    ASSERT_TRUE(config);
    EXPECT_EQ(config->requestSize(), 0);
    // A request without fields consumes nothing, so a null buffer of length 0 must read
    // successfully.
    QIoBinaryReader empty(nullptr, 0);
    EXPECT_TRUE(config->readRequest(empty));
}

TEST(PosMessages, ServerServesOnlyTheImageCommands)
{
    QSet<QString> names;
    for (const QGroupTypeRow &row : kTable)
        names.insert(QString::fromLatin1(row.name));
    int served = 0;
    for (const char *name : QPosService::kServerCommands) {
        // Guards against a misspelt name in kServerCommands, which would otherwise silently send
        // that command to a recorder.
        EXPECT_TRUE(names.contains(QString::fromLatin1(name))) << name;
        ++served;
    }
    EXPECT_EQ(served, 4);
    int recorder = 0;
    for (const QGroupTypeRow &row : kTable) {
        // The command test leaves out the notification, which isServedByServer also rejects and
        // which would otherwise be counted.
        if (row.command && !QPosService::isServedByServer(QLatin1String(row.name)))
            ++recorder;
    }
    // 24 rows less one notification and four image commands leave 19.
    EXPECT_EQ(recorder, 19);
    EXPECT_FALSE(QPosService::isServedByServer(QLatin1String(QPosService::kRecorderNotification)));
    EXPECT_TRUE(names.contains(QString::fromLatin1(QPosService::kRecorderNotification)));
}
