// Sizes, defaults and reading rules of the point-of-sale records.

#include "messages/pos_messages/posprotocolrecords.h"
#include "messages/pos_messages/posrecords.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// Spaces only group the digits for the reader and are removed before decoding, so "0a ff 00" gives
// three bytes.
QByteArray hex(const char *text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

// Reports only whether the text was accepted; the record read is thrown away. The type must be
// named at the call, as it cannot be deduced from the text.
template <class T> bool readsXml(const QString &text)
{
    T record;
    return qIoFromXml(text, record);
}

// The XML reading test searches for the exact text of this id, these four values and these four
// texts, so changing them here means changing the strings there. The empty second text makes sure
// that an empty item keeps its place.
QPosEvent sampleEvent()
{
    QPosEvent e;
    e.id = 77;
    e.name = QStringLiteral("Caf\u00e9");
    e.value = {1, -2, 3, 4};
    e.data = {QStringLiteral("a"), QString(), QStringLiteral("c"), QStringLiteral("\u20ac")};
    e.cashierName = QStringLiteral("Anna");
    return e;
}

} // namespace

// Texts, byte arrays and lists cost a 4-byte count even when empty, and a text adds two bytes per
// UTF-16 unit. Fixed arrays have no count: the four values of an event take 4 * 8 = 32 bytes.
TEST(PosRecords, BinarySizesFollowTheFieldTables)
{
    QPosEventQueryRequest lists;
    lists.posId = {1, 2};
    lists.eventTypes = {3, 4, 5};
    QPosGetListResponse oneTerminal;
    oneTerminal.pos.append(QPosDevice());
    QPosParseBufferRequest buffer;
    // Size 11 comes from 4 for the empty document text, 4 for the buffer's length and 3 for its
    // bytes.
    buffer.buffer = hex("0a ff 00");
    QGetPosImageListResponse oneImage;
    // Size 40 comes from 4 for the list count, 16 for the image record and 20 for the ten UTF-16
    // units of "ab" and "products".
    oneImage.images.append({QStringLiteral("ab"), QStringLiteral("products"), 0});
    QPosEventNotifyData named;
    named.event.name = QStringLiteral("abc");
    // A new event already has its four text slots, so only the characters add to the size: 204 + 3
    // * 2 + 2 * 2 = 214.
    named.event.data[3] = QStringLiteral("de");

    struct Row
    {
        const char *what;
        qint64 size;
        qint64 expected;
    } rows[] = {
        {"new event", qIoBinarySize(QPosEvent()), 196},
        {"new notification", qIoBinarySize(QPosEventNotifyData()), 204},
        {"notification with 5 units", qIoBinarySize(named), 214},
        {"terminal", qIoBinarySize(QPosDevice()), 36},
        {"cashier", qIoBinarySize(QPosCashier()), 24},
        {"column filter", qIoBinarySize(QPosColumnFilter()), 16},
        {"new search", qIoBinarySize(QPosEventQueryRequest()), 117},
        {"search with 2 terminals and 3 types", qIoBinarySize(lists), 145},
        {"empty search response", qIoBinarySize(QPosEventQueryResponse()), 12},
        {"empty cashiers response", qIoBinarySize(QPosCashiersQueryResponse()), 8},
        {"next events request", qIoBinarySize(QPosGetNextEventsReq()), 24},
        {"set terminal", qIoBinarySize(QPosSetRequest()), 36},
        {"delete terminal", qIoBinarySize(QPosDelRequest()), 4},
        {"list of one terminal", qIoBinarySize(oneTerminal), 40},
        {"scheduler event request", qIoBinarySize(QSetPosSchedulerEventRequest()), 36},
        {"scheduler event get request", qIoBinarySize(QGetPosSchedulerEventRequest()), 12},
        {"scheduler event response", qIoBinarySize(QGetPosSchedulerEventResponse()), 44},
        {"column names", qIoBinarySize(QPosColumnNames()), 32},
        {"event type", qIoBinarySize(QPosEventType()), 23},
        {"protocol info", qIoBinarySize(QPosProtocolInfo()), 5},
        {"parsed event", qIoBinarySize(QPosParsedEvent()), 208},
        {"image info", qIoBinarySize(QPosImageInfo()), 16},
        {"new configuration", qIoBinarySize(QPosConfigResponse()), 40},
        {"protocol response", qIoBinarySize(QPosGetProtocolResponse()), 9},
        {"empty add-protocol response", qIoBinarySize(QPosAddProtocolResponse()), 8},
        {"parse request with 3 bytes", qIoBinarySize(buffer), 11},
        {"empty parse response", qIoBinarySize(QPosParseBufferResponse()), 16},
        {"empty image", qIoBinarySize(QGetPosImageResponse()), 4},
        {"list of one image", qIoBinarySize(oneImage), 40},
        {"add image", qIoBinarySize(QAddPosImageRequest()), 12},
        {"fieldless request", qIoBinarySize(QPosConfigRequest()), 0},
    };
    for (const Row &row : rows)
        EXPECT_EQ(row.size, row.expected) << row.what;
}

// Builds the expected bytes piece by piece in field order, so a moved field or a changed default
// fails even where the total size stays the same. The pieces add up to 12 + 16 + 28 + 72 + 8 + 60
// + 8 = 204.
TEST(PosRecords, NewNotificationCarriesItsDefaults)
{
    // A 64-bit -1 is eight ff bytes in two's complement, whatever the byte order.
    const QByteArray minusOne8 = hex("ffffffffffffffff");
    QByteArray expected;
    expected += QByteArray(12, '\0'); // id, posId
    expected += minusOne8 + minusOne8; // transactionId, groupId
    expected += QByteArray(8 + 8 + 4 + 8, '\0'); // time, localTime, type, name, code
    expected += QByteArray(
        40 + 4 + 24 + 4, '\0'); // five amounts, paymentType, payment, change, tax, cardNo
    expected += minusOne8; // cashier
    expected += QByteArray(32 + 16 + 12, '\0'); // values, texts, textOSD, rawData, cashierName
    expected += hex("ffffffff ffffffff"); // auxCamera1, auxCamera2
    // Comparing hex text makes a mismatch readable in the test output.
    EXPECT_EQ(qIoToBinary(QPosEventNotifyData()).toHex(), expected.toHex());

    // In these fields a new search holds -1 and not 0, so code that fills a search must not assume
    // zeroed numbers.
    const QPosEventQueryRequest query;
    EXPECT_EQ(query.groupId, -1);
    EXPECT_EQ(query.transactionId, -1);
    EXPECT_EQ(query.minPrice, -1);
    EXPECT_EQ(query.maxPrice, -1);
    EXPECT_EQ(query.column1.value, -1);
    EXPECT_EQ(query.column2.value, -1);
    EXPECT_EQ(QPosDevice().auxCamera1, -1);
    EXPECT_EQ(QPosDevice().auxCamera2, -1);
}

TEST(PosRecords, EventCopiesEveryField)
{
    const QPosEvent original = sampleEvent();
    QPosEvent copy(original);
    EXPECT_TRUE(qIoEqual(copy, original));
    EXPECT_EQ(copy.data[3], QStringLiteral("\u20ac"));
    EXPECT_EQ(copy.value[1], -2);
    // Writing to the copy must leave the original alone, so the two may not share their text
    // slots.
    copy.data[0] = QStringLiteral("changed");
    EXPECT_EQ(original.data[0], QStringLiteral("a"));
}

// Stores a search as bytes and reads it back through the constructor. The constructor has no
// return value to report a failure, so unreadable bytes show up as a record equal to a new one.
TEST(PosRecords, StoredSearchRoundTripsAndCutBytesGiveACleared)
{
    QPosEventQueryRequest query;
    query.startAt = -1;
    query.posId = {0, 3};
    query.transactionList = true;
    query.cashiers = {-1, 42};
    query.time1 = 1700000000000;
    query.eventTypes = {1, 2, 3};
    query.name = QStringLiteral("%milk%");
    query.maxEventCount = 100;
    query.column1 = {QStringLiteral("quantity"), QStringLiteral(">"), 2000};
    query.column3 = QStringLiteral("4711");
    query.column3Name = QStringLiteral("code");

    const QByteArray stored = query.toByteArray();
    EXPECT_EQ(stored.size(), qIoBinarySize(query));
    EXPECT_TRUE(qIoEqual(QPosEventQueryRequest(stored), query));

    // One missing byte is enough to drop everything: the fields that were still complete are not
    // kept, so a caller never sees half a search.
    const QPosEventQueryRequest cut(stored.left(stored.size() - 1));
    EXPECT_TRUE(qIoEqual(cut, QPosEventQueryRequest()));
    EXPECT_TRUE(qIoEqual(QPosEventQueryRequest(QByteArray()), QPosEventQueryRequest()));

    EXPECT_EQ(QPosEventQueryRequest().toByteArray().size(), 117);
    // Clearing has to restore the defaults, including the -1 fields, and not just zero the record.
    query.clear();
    EXPECT_TRUE(qIoEqual(query, QPosEventQueryRequest()));
}

// Pins the exact text, so element names and their order are part of the contract. An empty list or
// text is a single closed tag, while a fixed array still writes its four empty items.
TEST(PosRecords, XmlFormsOfNewRecords)
{
    EXPECT_EQ(qIoToXml(QPosEventQueryResponse()),
        QStringLiteral("<PosEventQueryResponse><events/><error/><totalCount>0</totalCount>"
                       "</PosEventQueryResponse>"));
    EXPECT_EQ(qIoToXml(QPosConfigResponse()),
        QStringLiteral("<PosConfigResponse><eventNames/><columns>"
                       "<valueNames><item/><item/><item/><item/></valueNames>"
                       "<dataNames><item/><item/><item/><item/></dataNames></columns>"
                       "<events><eventTypes/></events></PosConfigResponse>"));
    EXPECT_EQ(qIoToXml(QPosAddProtocolResponse()),
        QStringLiteral("<PosAddProtocolResponse><config><eventTypes/></config><errors/>"
                       "</PosAddProtocolResponse>"));
    QPosParseBufferRequest buffer;
    buffer.buffer = hex("0a ff 00");
    EXPECT_EQ(qIoToXml(buffer),
        QStringLiteral(
            "<PosParseBufferRequest><document/><buffer>0aff00</buffer></PosParseBufferRequest>"));
}

TEST(PosRecords, EventTypeFlagsInBinary)
{
    QPosEventType type;
    type.supported = true;
    type.isData[2] = true;
    // The 23 bytes are one for the supported flag, 14 for the fields between, and four for each of
    // the last two groups. The 01 in the third byte of the last group is isData[2].
    EXPECT_EQ(qIoToBinary(type).toHex(),
        hex("01 0000000000000000000000000000 00000000 00000100").toHex());

    QPosAddProtocolResponse added;
    QPosParseBufferResponse parsed;
    added.config.eventTypes = {type, QPosEventType()};
    parsed.config = added.config;
    // The shared tail is 4 for the list count, 2 * 23 for the types, 4 for the text length and 12
    // for the six characters, 66 bytes in all. Adding a field after errors in either record would
    // break the match.
    added.errors = parsed.errors = QStringLiteral("line 3");
    // The parse response's last two fields are the add-protocol response's pair.
    EXPECT_TRUE(qIoToBinary(parsed).endsWith(qIoToBinary(added)));
}

// Starts from one valid text and swaps in a single altered fragment per row, so a row's result
// depends on that change alone. Structure is strict: fixed arrays need exactly four items with the
// right name, and fields must come in order. Number contents are lenient.
TEST(PosRecords, XmlReadingRules)
{
    QPosEventNotifyData notify;
    notify.event = sampleEvent();
    const QString event = qIoToXml(notify);
    ASSERT_TRUE(readsXml<QPosEventNotifyData>(event));

    const QString dataWrapper
        = QStringLiteral("<data><item>a</item><item/><item>c</item><item>\u20ac</item></data>");
    // Checks the fragment before the rows use it, since a replacement that finds nothing would
    // leave the valid text unchanged.
    ASSERT_TRUE(event.contains(dataWrapper)) << event.toStdString();
    const QString valueWrapper = QStringLiteral(
        "<value><item>1</item><item>-2</item><item>3</item><item>4</item></value>");
    ASSERT_TRUE(event.contains(valueWrapper)) << event.toStdString();

    struct Row
    {
        const char *what;
        QString from;
        QString to;
        // Whether the altered text as a whole is expected to be accepted.
        bool reads;
    } rows[] = {
        {"three texts", dataWrapper,
            QStringLiteral("<data><item>a</item><item/><item>c</item></data>"), false},
        {"five texts", dataWrapper,
            QStringLiteral(
                "<data><item>a</item><item/><item>c</item><item>d</item><item>e</item></data>"),
            false},
        {"a misnamed text item", dataWrapper,
            QStringLiteral("<data><item>a</item><entry/><item>c</item><item>d</item></data>"),
            false},
        {"decimal fractions as values", valueWrapper,
            QStringLiteral(
                "<value><item>12.5</item><item>-2</item><item>3</item><item>4</item></value>"),
            true},
        {"prefixed elements", QStringLiteral("<id>77</id>"),
            QStringLiteral("<pos_messages:id xmlns:pos_messages=\"u\">77</pos_messages:id>"), true},
        {"swapped cameras",
            QStringLiteral("<auxCamera1>-1</auxCamera1><auxCamera2>-1</auxCamera2>"),
            QStringLiteral("<auxCamera2>-1</auxCamera2><auxCamera1>-1</auxCamera1>"), false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        QString text = event;
        ASSERT_TRUE(text.contains(row.from)) << text.toStdString();
        text.replace(row.from, row.to);
        QPosEventNotifyData read;
        EXPECT_EQ(qIoFromXml(text, read), row.reads) << text.toStdString();
        if (row.reads) {
            EXPECT_EQ(read.event.id, 77);
            // "12.5" is not a whole number and reads as 0, not 12, without failing the record. The
            // other accepted row leaves the first value at 1.
            EXPECT_EQ(read.event.value[0], row.to.contains(QLatin1String("12.5")) ? 0 : 1);
        }
    }
}

// A flag with other text reads as false and does not fail the record. The match is exact, so upper
// case, "1" and even a leading space give false.
TEST(PosRecords, OnlyLowerCaseTrueIsTrue)
{
    for (const char *text : {"true", "TRUE", "True", "1", " true", ""}) {
        SCOPED_TRACE(text);
        QString xml = qIoToXml(QPosEventQueryRequest());
        xml.replace(QStringLiteral("<transactionList>false</transactionList>"),
            QStringLiteral("<transactionList>%1</transactionList>").arg(QLatin1String(text)));
        QPosEventQueryRequest read;
        ASSERT_TRUE(qIoFromXml(xml, read)) << xml.toStdString();
        // The default is false, so the "true" round is the one that proves the replacement reached
        // the element.
        EXPECT_EQ(read.transactionList, QByteArray(text) == "true");
    }

    QString config = qIoToXml(QPosConfigResponse());
    QPosEventType flags;
    QPosConfigResponse withType;
    withType.events.eventTypes.append(flags);
    QString typed = qIoToXml(withType);
    const QString isValue
        = QStringLiteral("<isValue><item>false</item><item>false</item><item>false</item>"
                         "<item>false</item></isValue>");
    ASSERT_TRUE(typed.contains(isValue)) << typed.toStdString();
    // A flag array needs exactly four items too; three make the whole configuration unreadable,
    // although the fault lies deep inside a list entry. The replacement works on a copy, so the
    // text stays intact for the next check.
    EXPECT_FALSE(readsXml<QPosConfigResponse>(QString(typed).replace(isValue,
        QStringLiteral(
            "<isValue><item>true</item><item>false</item><item>false</item></isValue>"))));
    QPosConfigResponse read;
    ASSERT_TRUE(qIoFromXml(QString(typed).replace(QStringLiteral("<supported>false</supported>"),
                               QStringLiteral("<supported>yes</supported>")),
        read));
    // The entry must exist before it is indexed, so this check stops the test otherwise.
    ASSERT_EQ(read.events.eventTypes.size(), 1);
    EXPECT_FALSE(read.events.eventTypes[0].supported);

    // The configuration's extra level: the list stands inside "events".
    EXPECT_FALSE(readsXml<QPosConfigResponse>(QString(config).replace(
        QStringLiteral("<events><eventTypes/></events>"), QStringLiteral("<events/>"))));
    // The list's own element is present here, but without its wrapper it stands where "events" is
    // expected.
    EXPECT_FALSE(readsXml<QPosConfigResponse>(QString(config).replace(
        QStringLiteral("<events><eventTypes/></events>"), QStringLiteral("<eventTypes/>"))));
}

// Decoding stops at the space, so "0aff 00" gives two bytes and the text is still accepted.
TEST(PosRecords, HexBytesReadTheFirstWord)
{
    QPosParseBufferRequest read;
    ASSERT_TRUE(
        qIoFromXml(QStringLiteral("<PosParseBufferRequest><document/><buffer>0aff 00</buffer>"
                                  "</PosParseBufferRequest>"),
            read));
    EXPECT_EQ(read.buffer, hex("0a ff"));
    // Reads into the record that still holds two bytes, which shows that an empty element clears
    // the old contents.
    ASSERT_TRUE(qIoFromXml(
        QStringLiteral("<PosParseBufferRequest><document/><buffer/></PosParseBufferRequest>"),
        read));
    EXPECT_TRUE(read.buffer.isEmpty());
}
