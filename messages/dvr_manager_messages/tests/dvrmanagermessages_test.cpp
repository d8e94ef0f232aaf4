// The recorder list group: the registry table, sizes and defaults, XML
// reading rules and golden vectors against the independent peer encoder.

#include "messages/dvr_manager_messages/dvrmanagermessages.h"
#include "tests/support/framework/messagegrouptest.h"

#include <gtest/gtest.h>

using namespace tolmarc::test;

namespace {

// Each row holds a type's name, its id and a flag that is true for a command and false for a
// notification. The position of a row counts too, because the table is checked against the order
// in which registerDvrManagerMessages registers the types.
const std::vector<QGroupTypeRow> kTypes = {
    {"DvrListChanged", "{01BAE369-4A70-4A95-97CE-4037084CA722}", false},
    {"DvrChanged", "{78C71B4C-749F-4B60-A7C2-2E2BF72EA102}", false},
    {"DvrAddGroup", "{97152425-29A2-4CD6-A0E1-3FD6D727C3AD}", true},
    {"DvrDelGroup", "{37096E56-138F-446A-A19E-917101A93316}", true},
    {"DvrSetGroupName", "{B8FC20DD-4984-4413-9678-5C6EB432450A}", true},
    {"DvrAdd", "{FB0D6949-6062-4F58-A3EF-D1F65D786E4A}", true},
    {"DvrDel", "{4E613D53-139A-4150-9BBB-FDE04BDEEEDC}", true},
    {"DvrSet", "{F8313A1F-BA29-48A9-B83E-8FE8D4610596}", true},
    {"DvrMove", "{CD540D86-7B4D-4E6E-959A-F4F5239928B3}", true},
    {"DvrGetTree", "{40FE0F98-1A9F-483B-8EA1-6F1180F13B2B}", true},
    {"DvrGetList", "{BD1563F6-65C5-4D7F-8214-2CEE2CC1882A}", true},
    {"DvrGet", "{7545CECA-585D-4BA1-B37C-A81E222A2FC1}", true},
    {"DvrConfirmAlarm", "{E02C8C86-A0C1-4A2D-9116-692CABA90FC1}", true},
};

// The record shared by the size, XML and golden vector tests. Its values cover the cases where an
// encoding can go wrong: markup in strings, a character outside ASCII, negative numbers, a number
// wider than 32 bits, and userLogin left empty. Changing a value here also changes the bodies
// compared with the peer encoder.
QDvrInfo sampleDvr()
{
    QDvrInfo d;
    d.dvrId = QStringLiteral("pelk.0123456789abcdef0123456789abcdef");
    d.name = QStringLiteral("Gate <north>");
    d.description = QStringLiteral("<b>Lager & Hof</b>");
    d.schema = QStringLiteral("<device name=\"x\"/>");
    d.type = 1;
    d.address = QStringLiteral("10.0.0.7");
    d.port = 9000;
    d.backupPort = -1;
    d.adminLogin = QStringLiteral("admin");
    d.adminPassword = QStringLiteral("p\u00e4ss");
    d.userPassword = QStringLiteral("u");
    d.reportInterval = 15;
    d.online = 1;
    // The cast comes before the shift because 1 << 40 does not fit a 32-bit int. The result,
    // 1099511627779, loses its high part if the field is ever written or read as 32 bits.
    d.lastAlarmId = (qint64(1) << 40) + 3;
    d.lastReportId = -5;
    d.lastReportData = QStringLiteral("<report time=\"1\"><a/></report>");
    return d;
}

// The texts have 7 and 8 UTF-16 units, the euro sign counting as one; the size test below uses
// these two lengths as literals.
QDvrAlarm sampleAlarm()
{
    return QDvrAlarm {77, QStringLiteral("C1 Door"), QStringLiteral("Motion \u20ac")};
}

// Contains quotes, angle brackets, line breaks and leading spaces, so a round trip through XML
// text shows whether escaping and white space survive.
const QString kTree
    = QStringLiteral("<item text=\"DVRs\" object=\"group.root\" icon=\"folder\" group=\"1\">\n"
                     " <item text=\"Gate\" object=\"pelk.1\" icon=\"pelk\"/>\n</item>\n");

TEST(DvrManagerMessages, RegistersTheTableInOrderAndEveryTypeRoundTrips)
{
    QRecordingIoManager registry;
    registerDvrManagerMessages(&registry);
    expectRegisteredInOrder(registry, kTypes);
    for (const QGroupTypeRow &row : kTypes)
        expectTypeRoundTrips(registry, row);
    // A second registration keeps one entry per type.
    registerDvrManagerMessages(&registry);
    EXPECT_EQ(registry.typeNames().size(), int(kTypes.size()));
}

// A string takes a 4-byte length and 2 bytes per UTF-16 unit, a list a 4-byte count and then its
// entries, and numbers their own width without padding. A default recorder is therefore 10 strings
// * 4 + 5 qint32 * 4 + 2 qint64 * 8 = 76 bytes.
TEST(DvrManagerMessages, BinarySizesFollowTheStringLengths)
{
    const QDvrInfo dvr = sampleDvr();
    qint64 l = 0;
    // Sums the lengths of all ten strings of the recorder. A string field added to QDvrInfo has to
    // be added here as well, and the 76 grows by its 4-byte length.
    for (const QString *s :
        {&dvr.dvrId, &dvr.name, &dvr.description, &dvr.schema, &dvr.address, &dvr.adminLogin,
            &dvr.adminPassword, &dvr.userLogin, &dvr.userPassword, &dvr.lastReportData})
        l += s->size();
    // Eight empty strings and two ports make 40 bytes; the three letters of the name add 6.
    QDvrSetData set;
    set.name = QStringLiteral("abc");
    QDvrGetListRes list;
    // The second entry is a default recorder, which still takes its full 76 bytes inside the list.
    list.dvrList = {dvr, QDvrInfo()};
    list.alarmList = {sampleAlarm()};

    struct Row
    {
        const char *what;
        qint64 size;
        qint64 expected;
    } rows[] = {
        {"default recorder", qIoBinarySize(QDvrInfo()), 76},
        {"recorder", qIoBinarySize(dvr), 76 + 2 * l},
        {"default alarm", qIoBinarySize(QDvrAlarm()), 16},
        {"alarm", qIoBinarySize(sampleAlarm()), 16 + 2 * (7 + 8)},
        {"settings", qIoBinarySize(set), 40 + 6},
        {"empty list", qIoBinarySize(QDvrGetListRes()), 8},
        {"list", qIoBinarySize(list), 4 + (76 + 2 * l) + 76 + 4 + 16 + 30},
        {"list changed", qIoBinarySize(QDvrListChangedData()), 0},
        {"get tree", qIoBinarySize(QDvrGetTreeReq()), 0},
        {"get list", qIoBinarySize(QDvrGetListReq()), 0},
        {"add response", qIoBinarySize(QDvrAddRes()), 0},
        {"confirm response", qIoBinarySize(QDvrConfirmAlarmRes()), 0},
    };
    for (const Row &r : rows)
        EXPECT_EQ(r.size, r.expected) << r.what;
    // An empty list is written as a zero count, so two empty lists give eight zero bytes.
    EXPECT_EQ(qIoToBinary(QDvrGetListRes()), QByteArray(8, '\0'));
}

TEST(DvrManagerMessages, NewRecordsAreEmptyAndZero)
{
    EXPECT_TRUE(qIoEqual(QDvrInfo(), QDvrInfo {}));
    const QDvrInfo d;
    EXPECT_TRUE(d.dvrId.isEmpty() && d.lastReportData.isEmpty());
    EXPECT_EQ(d.type, 0);
    EXPECT_EQ(d.online, 0);
    EXPECT_EQ(d.lastAlarmId, 0);
    // Starts from a filled record so that clearing has values to remove; the result must equal a
    // new record in every field.
    QDvrInfo filled = sampleDvr();
    qIoClear(filled);
    EXPECT_TRUE(qIoEqual(filled, QDvrInfo()));
}

// A read must not append to what the target already holds. Both lists are filled first, and both
// body formats are tried.
TEST(DvrManagerMessages, ReadingAListReplacesItsContent)
{
    QDvrGetListRes res;
    res.dvrList = {sampleDvr()};
    res.alarmList = {sampleAlarm(), sampleAlarm()};
    // The eight zero bytes are the two list counts, so this is a complete body with no entries,
    // not a failed read.
    ASSERT_TRUE(qIoFromBinary(QByteArray(8, '\0'), res));
    EXPECT_TRUE(res.dvrList.isEmpty());
    EXPECT_TRUE(res.alarmList.isEmpty());

    // Filled again because the binary read above has just emptied the list.
    res.dvrList = {sampleDvr()};
    ASSERT_TRUE(
        qIoFromXml(QStringLiteral("<DvrGetListRes><dvrList/><alarmList/></DvrGetListRes>"), res));
    EXPECT_TRUE(res.dvrList.isEmpty());
}

TEST(DvrManagerMessages, ShortBinaryBodiesFailToRead)
{
    QDvrGetRes res;
    res.dvr = sampleDvr();
    res.alarm = sampleAlarm();
    const QByteArray body = qIoToBinary(res);
    // Each cut removes that many bytes from the end. The alarm takes 16 + 30 = 46 bytes, so a cut
    // of 75 drops it whole and ends 29 bytes inside the recorder's lastReportData. The last cut
    // leaves a single byte, less than the length of the first string.
    for (int cut : {1, 4, 75, body.size() - 1}) {
        // A fresh target for each cut, since a failed read may leave the fields it got through
        // filled.
        QDvrGetRes r;
        EXPECT_FALSE(qIoFromBinary(body.left(body.size() - cut), r)) << cut;
    }
}

TEST(DvrManagerMessages, XmlTextAndNamespaces)
{
    QDvrGetRes res;
    res.dvr = sampleDvr();
    res.alarm = sampleAlarm();
    const QString xmlns = qIoToXml(res, QIoXmlMode::Namespaced);
    // Only the top element declares the namespaces; the nested ones carry the prefix.
    EXPECT_EQ(xmlns.count(QStringLiteral("xmlns:")), 3);
    // The element name is the record's type name without the leading Q.
    EXPECT_TRUE(xmlns.startsWith(QStringLiteral("<dvr_manager_messages:DvrGetRes xmlns:base=")));
    EXPECT_TRUE(
        xmlns.contains(QStringLiteral("<dvr_manager_messages:dvr><dvr_manager_messages:dvrId>")));
    EXPECT_TRUE(xmlns.contains(
        QStringLiteral("<dvr_manager_messages:alarm><dvr_manager_messages:alarmId>77<")));

    QDvrGetListRes list;
    list.dvrList = {sampleDvr()};
    // List entries are elements called item whatever their record type, and they carry the group's
    // prefix like any field.
    EXPECT_TRUE(
        qIoToXml(list, QIoXmlMode::Namespaced)
            .contains(QStringLiteral("<dvr_manager_messages:dvrList><dvr_manager_messages:item>")));
    // Without a mode argument the text has no prefixes. An empty list still writes its element,
    // which the reader needs in order to find the fields in sequence.
    EXPECT_EQ(qIoToXml(QDvrGetListRes()),
        QStringLiteral("<DvrGetListRes><dvrList/><alarmList/></DvrGetListRes>"));

    // Markup in strings travels as escaped text and reads back unchanged.
    QDvrGetTreeRes tree;
    tree.dvrTree = kTree;
    // Both modes must read back to the same values, so the reader accepts prefixed and unprefixed
    // names alike.
    for (QIoXmlMode mode : {QIoXmlMode::Plain, QIoXmlMode::Namespaced}) {
        QDvrGetTreeRes back;
        ASSERT_TRUE(qIoFromXml(qIoToXml(tree, mode), back));
        EXPECT_EQ(back.dvrTree, kTree);
        QDvrGetRes backRes;
        ASSERT_TRUE(qIoFromXml(qIoToXml(res, mode), backRes));
        EXPECT_TRUE(qIoEqual(backRes, res));
    }
}

TEST(DvrManagerMessages, XmlWithMissingExtraOrReorderedFieldsFailsToRead)
{
    const QString alarm
        = QStringLiteral("<alarm><alarmId>1</alarmId><sourceName/><message/></alarm>");
    // The fields stand in the order of the Q_IO_RECORD list of QDvrInfo. Numbers have text while
    // strings may be empty elements.
    const QString dvrFields = QStringLiteral(
        "<dvrId>a</dvrId><name/><description/><schema/><type>0</type><address/><port>1</port>"
        "<backupPort>2</backupPort><adminLogin/><adminPassword/><userLogin/><userPassword/>"
        "<reportInterval>0</reportInterval><online>1</online><lastAlarmId>0</lastAlarmId>"
        "<lastReportId>0</lastReportId><lastReportData/>");
    const QString good = QStringLiteral("<DvrGetRes><dvr>") + dvrFields + QStringLiteral("</dvr>")
        + alarm + QStringLiteral("</DvrGetRes>");
    // The unaltered document has to be readable first; otherwise the rows below could fail for a
    // reason other than the one they name.
    QDvrGetRes ok;
    ASSERT_TRUE(qIoFromXml(good, ok));
    EXPECT_EQ(ok.dvr.online, 1);
    EXPECT_EQ(ok.alarm.alarmId, 1);

    // Most rows alter one spot of the good document. If a replacement finds nothing to replace,
    // the text stays readable and the row is reported, so a renamed field cannot silently disable
    // its case. The wrong root is replaced in both tags, which keeps that document well formed.
    struct Row
    {
        const char *what;
        QString text;
    } rows[] = {
        {"alarm missing",
            QStringLiteral("<DvrGetRes><dvr>") + dvrFields + QStringLiteral("</dvr></DvrGetRes>")},
        {"fields reordered",
            QString(good).replace(QStringLiteral("<port>1</port><backupPort>2</backupPort>"),
                QStringLiteral("<backupPort>2</backupPort><port>1</port>"))},
        {"field missing", QString(good).replace(QStringLiteral("<online>1</online>"), QString())},
        {"extra field in the record",
            QString(good).replace(QStringLiteral("<lastReportData/></dvr>"),
                QStringLiteral("<lastReportData/><extra/></dvr>"))},
        {"extra field at the end",
            QString(good).replace(
                QStringLiteral("</DvrGetRes>"), QStringLiteral("<extra/></DvrGetRes>"))},
        {"wrong root",
            QString(good).replace(QStringLiteral("DvrGetRes"), QStringLiteral("DvrGetReq"))},
        {"unclosed", good.left(good.size() - 5)},
        {"foreign list entry",
            QStringLiteral("<DvrGetListRes><dvrList><row/></dvrList><alarmList/></DvrGetListRes>")},
    };
    for (const Row &r : rows) {
        QDvrGetRes res;
        QDvrGetListRes list;
        // The target is chosen by the root element. Read into QDvrGetRes, the list document would
        // be refused for its root and its foreign entry would not be tested.
        const bool read = r.text.startsWith(QStringLiteral("<DvrGetListRes"))
            ? qIoFromXml(r.text, list)
            : qIoFromXml(r.text, res);
        EXPECT_FALSE(read) << r.what;
    }
}

TEST(DvrManagerMessages, GoldenVectorsAgreeWithThePeerEncoder)
{
    QDvrAddReq add;
    add.groupId = QStringLiteral("group.root");
    add.dvr = sampleDvr();
    QDvrSetReq set;
    // Filled by position in the member order of QDvrSetData: id, name, empty description, address,
    // the two ports, then the admin and user logins with their passwords. Reordering the members
    // would shift these values without a compile error wherever the types match.
    set.data = QDvrSetData {QStringLiteral("pelk.1"), QStringLiteral("n"), QString(),
        QStringLiteral("host"), 1, 2, QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"),
        QStringLiteral("d")};
    QDvrGetListRes list;
    // One filled and one default recorder, so an entry with empty strings and zeros follows one of
    // a different length.
    list.dvrList = {sampleDvr(), QDvrInfo()};
    list.alarmList = {sampleAlarm()};
    QDvrGetRes get;
    get.dvr = sampleDvr();
    get.alarm = sampleAlarm();
    QDvrGetTreeRes tree;
    tree.dvrTree = kTree;
    QDvrMoveReq move {QStringLiteral("group.a"), QStringLiteral("pelk.2")};

    // Each case pairs a name with the record to encode. The set covers nested records, lists with
    // and without entries, escaped markup and a record without fields.
    expectPeerAgrees(QStringLiteral("dvr_manager_messages"),
        {peerCase("dvr_info", sampleDvr()), peerCase("add_req", add), peerCase("set_req", set),
            peerCase("get_list_res", list), peerCase("get_list_empty", QDvrGetListRes()),
            peerCase("get_res", get), peerCase("tree_res", tree), peerCase("move_req", move),
            peerCase("list_changed", QDvrListChangedData())});
}

} // namespace
