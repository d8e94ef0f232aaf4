// The alarm-panel group: sizes, defaults, reading rules, registration and the
// golden vectors of the independent encoder (tests/peers/groups/bolid_messages.py).

#include "messages/bolid_messages/bolidmessages.h"
#include "tests/support/framework/messagegrouptest.h"

#include <cstring>
#include <new>

using namespace tolmarc::test;

namespace {

// Expected names and ids in registration order. A command added to registerBolidMessages needs a
// row at the same position, and the row count also serves as the expected number of registered
// types.
const std::vector<QGroupTypeRow> kTable = {
    {"BolidGetConfiguration", "{0B94A9F4-C51C-4AD8-8C14-C50F9FD35DF8}", true},
    {"BolidSetConfiguration", "{8C7DEA12-1EFC-4595-A7D3-8447EB4EAC20}", true},
    {"BolidGetMessagesList", "{181102E3-2FEE-4C49-AD7A-2CFCDFD7A57D}", true},
    {"BolidGetActionItem", "{9311D562-10D3-47F3-9304-A79B1AD20097}", true},
    {"BolidSetActionItem", "{523C97D2-EF6C-4FD5-ADED-FFB7DC9E0501}", true},
    {"BolidSetSchedulerEvent", "{C40F58AD-E47D-458A-9DC3-CD955EACCD30}", true},
    {"BolidGetSchedulerEvent", "{DE8E7C3F-C78D-4A8C-8E44-A2167B64D7AF}", true},
};

// An item with text beyond ASCII and negative numbers. XmlReadingRules searches the XML for its
// enabled, addres and Reserved10 values, so changing those here means changing the rows there too.
QBolidActionItem sampleAction()
{
    QBolidActionItem a;
    a.id = 1;
    a.action = 4;
    a.camera = -1;
    a.dvrId = QStringLiteral("dvr1");
    a.dvrName = QStringLiteral("Hall");
    a.layout = 2;
    a.messageCode = QStringLiteral("E100");
    a.messageText = QStringLiteral("Tr\u00e9voga");
    a.addrElement = QStringLiteral("1");
    a.addrDevice = QStringLiteral("2");
    a.addrPult = QStringLiteral("3");
    a.addrPort = QStringLiteral("4");
    a.addres = QStringLiteral("x");
    a.actionText = QStringLiteral("Show camera");
    a.Reserved5 = QStringLiteral("r5");
    a.Reserved10 = -7;
    a.enabled = true;
    return a;
}

QBolidGetConfigurationResponse fullConfiguration()
{
    QBolidGetConfigurationResponse r;
    r.configuration.interfaceAddr = QStringLiteral("10.0.0.1");
    r.configuration.isEnabled = true;
    r.configuration.orionInterfaceAddr = QStringLiteral("orion");
    r.configuration.orionUsername = QStringLiteral("op");
    r.configuration.orionPassword = QStringLiteral("pw");
    // The second item keeps its defaults, so the text replacements in XmlReadingRules for enabled,
    // Reserved10 and addres touch the first item only.
    r.configuration.bolidActionsList = {sampleAction(), QBolidActionItem()};
    r.state1 = QStringLiteral("listening");
    return r;
}

} // namespace

TEST(BolidRecords, SizesAndDefaults)
{
    // An empty string or list takes 4 bytes, as does a number, and a flag takes 1. The
    // configuration has four strings, two numbers, a list and a flag, which makes 29; the two
    // state strings bring the response to 37.
    EXPECT_EQ(qIoBinarySize(QBolidGetConfigurationResponse()), 37);
    EXPECT_EQ(qIoBinarySize(QBolidSetConfigurationRequest()), 29);
    EXPECT_EQ(qIoBinarySize(QBolidSetSchedulerEventReq()), 56);
    // 19 strings and 5 numbers make 96 bytes, and the enabled flag adds one.
    EXPECT_EQ(qIoBinarySize(QBolidActionItem()), 97);
    EXPECT_EQ(qIoBinarySize(QBolidGetSchedulerEventRes()), 48);
    EXPECT_EQ(qIoBinarySize(QBolidGetSchedulerEventReq()), 8);
    EXPECT_EQ(qIoBinarySize(QBolidMessage()), 12);
    EXPECT_EQ(qIoBinarySize(QBolidEventDvrItem()), 8);

    const QBolidConfiguration config;
    EXPECT_EQ(config.port, 8090);
    EXPECT_EQ(config.orionPort, 8080);
    EXPECT_FALSE(config.isEnabled);
    const QBolidSetSchedulerEventReq set;
    EXPECT_EQ(set.type, -1);
    EXPECT_EQ(set.severity, -1);
    EXPECT_EQ(set.source, -1);
    const QBolidGetSchedulerEventRes get;
    EXPECT_EQ(get.type, -1);
    EXPECT_EQ(get.severity, -1);
    EXPECT_EQ(get.source, -1);
}

// A new action item has defined numbers and flag, so two new items compare
// equal and encode to the same bytes.
TEST(BolidRecords, NewActionItemStartsAtZeroAndDisabled)
{
    QBolidActionItem a;
    EXPECT_EQ(a.id, 0);
    EXPECT_EQ(a.action, 0);
    EXPECT_EQ(a.camera, 0);
    EXPECT_EQ(a.layout, 0);
    EXPECT_EQ(a.Reserved10, 0);
    EXPECT_FALSE(a.enabled);
    EXPECT_EQ(qIoToBinary(a), QByteArray(97, '\0'));
    // Also when an item is made in storage that held other bytes before.
    alignas(QBolidActionItem) unsigned char storage[sizeof(QBolidActionItem)];
    // Fresh stack memory may happen to be zero, which would hide a member without an initialiser;
    // the pattern makes such a member show up in the encoded bytes.
    std::memset(storage, 0xA5, sizeof storage);
    // Written without parentheses on purpose: "QBolidActionItem()" would zero the storage first
    // and defeat the pattern.
    auto *placed = new (storage) QBolidActionItem;
    EXPECT_EQ(qIoToBinary(*placed), QByteArray(97, '\0'));
    // The object lives in a local buffer, so it is destroyed by hand and never deleted.
    placed->~QBolidActionItem();
    QBolidGetActionItemResponse list;
    list.bolidActionsList.append(QBolidActionItem());
    EXPECT_EQ(qIoToXml(list).count(QStringLiteral("<enabled>false</enabled>")), 1);
}

TEST(BolidRecords, SignedNumbersAndBinaryFailures)
{
    QBolidSetSchedulerEventReq set;
    set.severity = -1;
    const QByteArray body = qIoToBinary(set);
    // Severity follows three empty strings (12 bytes) and type (4 bytes), so it starts at offset
    // 16; -1 is stored as four ff bytes.
    EXPECT_EQ(body.mid(12 + 4, 4).toHex(), QByteArray("ffffffff"));
    EXPECT_TRUE(qIoToXml(set).contains(QStringLiteral("<severity>-1</severity>")));

    // A count larger than the entries present fails; the entries read stay.
    QBolidGetMessagesListResponse messages;
    messages.bolidMessagesList = {{QStringLiteral("E1"), QStringLiteral("a"), 1},
        {QStringLiteral("E2"), QStringLiteral("b"), 2}};
    QByteArray bytes = qIoToBinary(messages);
    // The list is the record's only field, so the body begins with its count. Two entries were
    // written and the changed count claims more.
    bytes[0] = 3;
    QBolidGetMessagesListResponse read;
    EXPECT_FALSE(qIoFromBinary(bytes, read));
    ASSERT_EQ(read.bolidMessagesList.size(), 2);
    EXPECT_EQ(read.bolidMessagesList[1].id, QStringLiteral("E2"));
}

TEST(BolidRecords, XmlReadingRules)
{
    const QString full = qIoToXml(fullConfiguration());
    QBolidGetConfigurationResponse read;
    ASSERT_TRUE(qIoFromXml(full, read));
    EXPECT_TRUE(qIoEqual(read, fullConfiguration()));

    struct Row
    {
        const char *what;
        QString from;
        QString to;
        // The result expected from qIoFromXml, not the value of the flag: a spelling can be
        // accepted and still be read as false.
        bool reads;
    } rows[] = {
        {"enabled as 1", QStringLiteral("<enabled>true</enabled>"),
            QStringLiteral("<enabled>1</enabled>"), true},
        {"isEnabled in capitals", QStringLiteral("<isEnabled>true</isEnabled>"),
            QStringLiteral("<isEnabled>TRUE</isEnabled>"), true},
        {"an item without Reserved10", QStringLiteral("<Reserved10>-7</Reserved10>"), QString(),
            false},
        {"a misnamed element", QStringLiteral("<addres>x</addres>"),
            QStringLiteral("<address>x</address>"), false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        QString text = full;
        // Without this check a search text that no longer occurs would leave the XML unchanged,
        // and a row expected to read would test nothing.
        ASSERT_TRUE(text.contains(row.from));
        text.replace(row.from, row.to);
        QBolidGetConfigurationResponse r;
        EXPECT_EQ(qIoFromXml(text, r), row.reads) << text.toStdString();
        if (row.reads) {
            // "TRUE" and "1" are accepted without an error, but both give false; the writer's own
            // form is lower-case "true".
            EXPECT_FALSE(r.configuration.isEnabled && row.to.contains(QLatin1String("TRUE")));
            EXPECT_FALSE(r.configuration.bolidActionsList.value(0).enabled
                && row.to.contains(QLatin1String(">1<")));
        } else if (row.to.isEmpty()) {
            // The failing item was the first; nothing was appended.
            EXPECT_TRUE(r.configuration.bolidActionsList.isEmpty());
        }
    }

    // Fails on the second item: the first stays in the list.
    QBolidSetActionItemRequest two;
    two.bolidActionsList = {sampleAction(), sampleAction()};
    QString text = qIoToXml(two);
    // The last match belongs to the second item, so the first stays complete and is read before
    // the failure.
    const int second = text.lastIndexOf(QStringLiteral("<Reserved10>"));
    text.remove(second, QStringLiteral("<Reserved10>-7</Reserved10>").size());
    QBolidSetActionItemRequest partial;
    EXPECT_FALSE(qIoFromXml(text, partial));
    EXPECT_EQ(partial.bolidActionsList.size(), 1);

    for (const QString &empty : {QStringLiteral("<bolidActionsList/>"),
             QStringLiteral("<bolidActionsList></bolidActionsList>")}) {
        QBolidSetActionItemRequest r;
        // The list is filled beforehand to show that reading replaces its contents: an empty
        // element, in either spelling, must leave no old item behind.
        r.bolidActionsList.append(sampleAction());
        EXPECT_TRUE(qIoFromXml(
            QStringLiteral("<BolidSetActionItemRequest>%1</BolidSetActionItemRequest>").arg(empty),
            r));
        EXPECT_TRUE(r.bolidActionsList.isEmpty());
    }

    QBolidGetMessagesListResponse messages;
    // A number that cannot be parsed does not fail the read; "two" gives 0. An empty messageText
    // element is accepted as well.
    ASSERT_TRUE(qIoFromXml(
        QStringLiteral("<BolidGetMessagesListResponse><bolidMessagesList><item><id>E1</id>"
                       "<messageText/><type>two</type></item></bolidMessagesList>"
                       "</BolidGetMessagesListResponse>"),
        messages));
    ASSERT_EQ(messages.bolidMessagesList.size(), 1);
    EXPECT_EQ(messages.bolidMessagesList[0].type, 0);
}

TEST(BolidMessages, RegistersTheTableInOrder)
{
    QRecordingIoManager registry;
    registerBolidMessages(&registry);
    expectRegisteredInOrder(registry, kTable);
    for (const QGroupTypeRow &row : kTable)
        expectTypeRoundTrips(registry, row);

    // Registering the group again must add no second entry, so the number of names stays at that
    // of the table.
    registerBolidMessages(&registry);
    EXPECT_EQ(registry.typeNames().size(), int(kTable.size()));

    QIfHolder<IfMsgBase> byName;
    ASSERT_TRUE(registry.createByName("BolidGetConfiguration", byName.slot()));
    // The downcast goes through the command interfaces one step at a time. It is valid because the
    // name just used creates exactly this type.
    auto *get = static_cast<QBolidGetConfiguration *>(
        static_cast<IfCmd *>(static_cast<IfCmdBase *>(byName.get())));
    // A command made by name starts with the record defaults, here ports 8090 and 8080, and a
    // request without fields has size 0.
    EXPECT_EQ(get->responseRecord().configuration.port, 8090);
    EXPECT_EQ(get->responseRecord().configuration.orionPort, 8080);
    EXPECT_EQ(get->requestSize(), 0);
    QIfHolder<QBolidSetSchedulerEvent> set = qIoCreate<QBolidSetSchedulerEvent>(&registry);
    ASSERT_TRUE(set);
    EXPECT_EQ(set->requestRecord().severity, -1);

    QIfHolder<QBolidGetActionItem> action = qIoCreate<QBolidGetActionItem>(&registry);
    ASSERT_TRUE(action);
    QString xml;
    {
        QXmlStreamWriter stream(&xml);
        QIoXmlWriter writer(stream, QIoXmlMode::Namespaced);
        action->writeRequestXml(writer);
    }
    EXPECT_TRUE(
        xml.startsWith(QStringLiteral("<bolid_messages:BolidGetActionItemRequest xmlns:base=")));
    // A request without fields is written as one self-closing element.
    EXPECT_TRUE(xml.endsWith(QStringLiteral("/>"))) << xml.toStdString();
}

TEST(BolidPeer, GoldenVectorsAgreeBothWays)
{
    // New records pin the encoding of the defaults, filled ones that of real values. In get, type
    // and source stay -1 beside a severity of 3, so both signs occur in one record.
    QBolidSetSchedulerEventReq setNew;
    QBolidGetSchedulerEventRes get;
    get.severity = 3;
    get.user = QStringLiteral("admin");
    get.dvrList.append({QStringLiteral("dvr1"), QStringLiteral("Hall")});
    get.messageCode = QStringLiteral("E100");
    QBolidGetMessagesListResponse messages;
    messages.bolidMessagesList.append({QStringLiteral("E100"), QStringLiteral("Alarm"), 2});
    expectPeerAgrees(QStringLiteral("bolid_messages"),
        {peerCase("bolid_config_new", QBolidGetConfigurationResponse()),
            peerCase("bolid_config_full", fullConfiguration()),
            peerCase("bolid_action_new", QBolidActionItem()),
            peerCase("bolid_scheduler_set_new", setNew), peerCase("bolid_scheduler_get", get),
            peerCase("bolid_messages", messages),
            peerCase("bolid_empty_request", QBolidGetActionItemRequest())});
}
