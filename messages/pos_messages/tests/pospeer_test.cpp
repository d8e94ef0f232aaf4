// Golden vectors of the point-of-sale records, checked both ways against the
// independent encoder (tests/peers/groups/pos_messages.py).

#include "messages/pos_messages/posprotocolrecords.h"
#include "tests/support/framework/messagegrouptest.h"

using namespace tolmarc::test;

namespace {

// Builds an event with distinct, mostly non-default values, so a swapped or dropped field changes
// the encoded bytes. The money fields agree with each other: 24600 - 500 = 24100 to pay, and 30000
// - 24100 = 5900 change. The independent encoder has to hold the same values, so a change here
// needs the same change there.
QPosEvent fullEvent()
{
    QPosEvent e;
    e.id = 77;
    e.posId = 2;
    e.transactionId = 1234;
    e.groupId = 9;
    e.time = 1700000000123;
    e.localTime = 1700003600123;
    e.type = 3;
    e.name = QStringLiteral("Caf\u00e9 cr\u00e8me");
    e.code = QStringLiteral("4711");
    e.quantity = 2000;
    e.unitPrice = 12300;
    e.totalPrice = 24600;
    e.discount = -500;
    e.toPay = 24100;
    e.paymentType = QStringLiteral("card");
    e.payment = 30000;
    e.change = 5900;
    e.tax = 1900;
    e.cardNo = QStringLiteral("****1234");
    e.cashier = -1;
    // A negative number, the largest 64-bit value and a zero show that all eight bytes of a slot
    // are carried with their sign.
    e.value = {1, -2, std::numeric_limits<qint64>::max(), 0};
    // The empty text must keep its slot, "<&>" needs escaping in XML, and the euro sign lies
    // outside Latin-1.
    e.data = {QStringLiteral("a"), QString(), QStringLiteral("<&>"), QStringLiteral("\u20ac")};
    e.textOSD = QStringLiteral("OSD");
    e.rawData = QStringLiteral("raw\tline");
    e.cashierName = QStringLiteral("Anna");
    return e;
}

// Sets one slot of the array, neither first nor last, so an off-by-one or reversed order shows up.
QPosEventType flags()
{
    QPosEventType t;
    t.supported = true;
    t.isData[2] = true;
    return t;
}

// The order of the returned list matters: the test below picks entries 0, 2 and 3 by index for its
// size checks, so new cases belong after those.
std::vector<QPeerCase> cases()
{
    QPosEventNotifyData full;
    full.event = fullEvent();
    full.auxCamera1 = 3;
    QPosEventQueryRequest lists;
    lists.posId = {0, 5};
    lists.eventTypes = {1, 2, 3};
    QPosGetListResponse oneTerminal;
    oneTerminal.pos.append(QPosDevice());
    QPosParseBufferRequest buffer;
    // The zero byte at the end must be counted as data, not taken as a string terminator.
    buffer.buffer = QByteArray::fromHex("0aff00");
    QPosParseBufferResponse parsed;
    parsed.text = QStringLiteral("abc");
    parsed.events.append({fullEvent(), QStringLiteral("abc"), 1, 2});
    // One set and one default entry make the order of the list items visible.
    parsed.config.eventTypes = {flags(), QPosEventType()};
    parsed.errors = QStringLiteral("line 3");
    QGetPosImageListResponse oneImage;
    oneImage.images.append({QStringLiteral("ab"), QStringLiteral("products"), 0});
    QGetPosSchedulerEventResponse scheduler;
    scheduler.deviceNames = QStringList {QStringLiteral("Shop")};
    scheduler.deviceIds = QStringList {QStringLiteral("dvr1")};
    scheduler.deviceId = QStringLiteral("dvr1");
    scheduler.posId = -1;
    scheduler.eventType = -1;
    scheduler.minPrice = 100;
    scheduler.maxPrice = 250000;
    scheduler.name = QStringLiteral("%milk%");
    scheduler.infoPosList = QStringList {QString(), QStringLiteral("Till 2")};
    scheduler.infoPosEvents = QStringList {QStringLiteral("Sale")};

    return {
        peerCase("pos_new_notify", QPosEventNotifyData()),
        peerCase("pos_full_notify", full),
        peerCase("pos_query_new", QPosEventQueryRequest()),
        peerCase("pos_query_lists", lists),
        peerCase("pos_query_response_empty", QPosEventQueryResponse()),
        peerCase("pos_get_list_one", oneTerminal),
        peerCase("pos_config_new", QPosConfigResponse()),
        peerCase("pos_event_type_flags", flags()),
        peerCase("pos_add_protocol_empty", QPosAddProtocolResponse()),
        peerCase("pos_parse_buffer", buffer),
        peerCase("pos_parse_response", parsed),
        peerCase("pos_image_list_one", oneImage),
        peerCase("pos_scheduler_get", scheduler),
        peerCase("pos_empty_request", QPosConfigRequest()),
    };
}

} // namespace

TEST(PosPeer, GoldenVectorsAgreeBothWays)
{
    const std::vector<QPeerCase> all = cases();
    // The sizes the record tables state, in the peer's bytes too.
    EXPECT_EQ(all[0].bin.size(), 204);
    EXPECT_EQ(all[2].bin.size(), 117);
    // Two terminals and three event types add 28 bytes to the 117 of a new search.
    EXPECT_EQ(all[3].bin.size(), 145);
    expectPeerAgrees(QStringLiteral("pos_messages"), all);
}
