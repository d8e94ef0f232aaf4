// The scheduler message group: every type registered in table order, created
// by id and by name, with its default sizes and both encodings round-tripping;
// the reading rules that matter for the group's records.

#include "messages/scheduler_messages/schedulermessages.h"

#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <gtest/gtest.h>

#include <vector>

namespace {

// One expected table row, used for the registration order as well as for creation and default
// sizes. The sizes follow from the fields: a string takes a 4-byte length plus 2 bytes per
// character, a bool 1 byte, a list a 4-byte count. A fresh SchedulerSetTaskItem request is thus 4
// + 4 + 1 = 9 bytes, and a SchedulerGetTimeTable response is 4 for the title plus 672 flags = 676.
struct TypeRow
{
    // Serves both as the key for createByName and as the expected typeName() of the created
    // command.
    const char *name;
    // Text form of the interface id, parsed with QIfId::fromString before it is compared or used
    // for creation.
    const char *id;
    qint64 requestSize; // of a freshly created command
    qint64 responseSize;
};

// The group's table, in registration order, with the default binary sizes.
const std::vector<TypeRow> kTypes = {
    {"SchedulerGetTasks", "{F317C4D9-28AA-4C1D-9460-DBA69915BA85}", 0, 4},
    {"SchedulerGetFactoryList", "{CB0553EF-43D9-4B92-98CC-BF7EB9DCA2D2}", 0, 12},
    {"SchedulerSetTaskItem", "{F24CF7D0-C49B-4126-A6DA-C5E9A52DEBA8}", 9, 0},
    {"SchedulerDelTaskItem", "{FA867515-AA00-40F0-AA92-CCEA0D1A92F3}", 4, 0},
    {"SchedulerGetTaskItem", "{A573954A-0611-4EE1-B3F9-9F38B59D0A8B}", 4, 20},
    {"SchedulerAddEvent", "{1739A938-D155-4757-BF54-807ED8CA93C7}", 8, 4},
    {"SchedulerDelEvent", "{27D8061E-7FC5-4642-8B85-CAC92FCB33B7}", 8, 0},
    {"SchedulerAddCondition", "{148DD028-3DEF-464B-942A-3B74C378E21D}", 8, 4},
    {"SchedulerDelCondition", "{11D0A6F1-DEB1-42BA-A6B8-AAEFA34F2BCD}", 8, 0},
    {"SchedulerAddAction", "{85FBF83A-E497-4DD9-AE66-B1E209B7C536}", 8, 4},
    {"SchedulerDelAction", "{6781FC6C-E127-4009-BEB6-6C12F8A58330}", 8, 0},
    {"SchedulerSetOutputEvent", "{BD78BCAB-9D7F-4F62-B0E4-0430172FD555}", 16, 0},
    {"SchedulerGetOutputEvent", "{C3ABEC85-B0F1-4890-8036-51A380323BF2}", 8, 12},
    {"SchedulerSetOutputAction", "{733979C3-0D90-49D0-B047-DE429E9B685E}", 17, 0},
    {"SchedulerGetOutputAction", "{CBB8AE15-FBCB-4E9F-A502-6256FB4AED02}", 8, 13},
    {"SchedulerSetInputEvent", "{6C736A72-A928-4CC0-9A87-7FCAC6DE9C3B}", 16, 0},
    {"SchedulerGetInputEvent", "{D1BFFB3D-58FB-4923-8978-70BE3A2050AD}", 8, 12},
    {"SchedulerSetVideoMotionEvent", "{42A93989-3D2E-4E83-9B9F-EFAB9992EA53}", 20, 0},
    {"SchedulerGetVideoMotionEvent", "{64BB78BE-6C53-404F-A0A0-C150FA680369}", 8, 16},
    {"SchedulerSetVideoNoSignalEvent", "{5A45E370-3E40-4258-BFED-3D733415A2F7}", 16, 0},
    {"SchedulerGetVideoNoSignalEvent", "{210D3C5C-F2B3-4B5F-9221-6164A229313C}", 8, 12},
    {"SchedulerSetTaskDates", "{2CA6292B-8C15-4271-8259-F0A562B3FC7F}", 24, 0},
    {"SchedulerGetTaskDates", "{EF56008B-E420-49D4-B745-68F9BB1FA2EF}", 8, 16},
    {"SchedulerSetTimeTable", "{80885A8E-DB96-4567-9355-DD1B9B21466A}", 684, 0},
    {"SchedulerGetTimeTable", "{E4686D1D-17F7-4447-A6AD-EACB9D6574F8}", 8, 676},
    {"SchedulerSetPtzPresets", "{53DA2018-3A83-4F93-82BA-EFD2AD507DC6}", 24, 0},
    {"SchedulerGetPtzPresets", "{6179A2D8-5815-4156-9780-220DAE568521}", 8, 20},
    {"SchedulerSetPtzPreset", "{650ACE4B-800D-40F7-A7DB-4BFCE95590DB}", 20, 0},
    {"SchedulerGetPtzPreset", "{BC1C646C-7FB3-402F-9251-F94E88EC86CD}", 8, 16},
    {"SchedulerSetNoDeviceEvent", "{8C8E4333-EF40-46C0-B045-CA2749AFE602}", 16, 0},
    {"SchedulerGetNoDeviceEvent", "{01FAFDDE-1982-4FCE-8E3C-A837E4B00C1C}", 8, 12},
    {"SchedulerSetStartProgram", "{E8B11E96-605C-46B8-A182-24C0B6CECC0F}", 16, 0},
    {"SchedulerGetStartProgram", "{19B46B69-F828-4338-8A3E-35908EF83468}", 8, 8},
    {"SchedulerSetLayoutAction", "{BB712FCD-96C9-4E73-82E8-61C10DD6EF6D}", 16, 0},
    {"SchedulerGetLayoutAction", "{95D17484-39A7-4B99-8311-75BDD6EB9432}", 8, 8},
    {"SchedulerSetMessageAction", "{96138570-477F-43FC-BBE0-CE6785A726E3}", 16, 0},
    {"SchedulerGetMessageAction", "{35CCBFB5-68C4-4077-BEC5-0DEEC8A13E28}", 8, 8},
    {"SchedulerSetAudioAction", "{FF78A167-10F3-40E4-98B4-84E896302769}", 12, 0},
    {"SchedulerGetAudioAction", "{7B071CC6-F78A-42DF-9AC7-8001B0C64C39}", 8, 8},
    {"SchedulerSetPlaySoundAction", "{3BEF4BB0-9D06-4689-84B2-D5D123FDFCD2}", 12, 0},
    {"SchedulerGetPlaySoundAction", "{376BCCE3-993A-49EA-8515-DEB39EB86702}", 8, 4},
    {"PelkSetServerManagerNewEvent", "{C371AFCF-D6F0-4CDF-9EF7-AF1C828598B0}", 80, 0},
    {"PelkGetServerManagerNewEvent", "{590FE2AA-0FFE-4A3B-9566-551AB162D7E8}", 8, 72},
    {"PelkSetPelkServerManagerSendReport", "{C84447AB-758A-4CD1-AEE4-A5344E408179}", 24, 0},
    {"PelkGetPelkServerManagerSendReport", "{4C4BC838-749E-450F-BBD6-A2A4BE1E79C8}", 8, 16},
};

// A registry that records the order of the registrations it is given.
class RecordingRegistry : public QIoManager
{
public:
    void registerType(const QIfId &id, const char *name, IfIoAllocator *allocator) override
    {
        // Recorded before the base class decides, so a refused duplicate would be listed too. The
        // order therefore has to be checked before a second registration. The name is copied, so
        // the list does not depend on the caller's pointer.
        order.append(qMakePair(id, QByteArray(name)));
        // Without forwarding, the registry would record the types but could not create them or
        // list their names.
        QIoManager::registerType(id, name, allocator);
    }
    QList<QPair<QIfId, QByteArray>> order;
};

using WriteXml = void (IfCmd::*)(QIoXmlWriter &);
using ReadXml = bool (IfCmd::*)(QIoXmlReader &);
using WriteBin = bool (IfCmd::*)(QIoBinaryWriter &);
using ReadBin = bool (IfCmd::*)(QIoBinaryReader &);

// The member pointer selects the request or the response side, so one helper serves both.
QString xmlTextOf(IfCmd *cmd, WriteXml write, QIoXmlMode mode)
{
    QString text;
    QXmlStreamWriter stream(&text);
    QIoXmlWriter writer(stream, mode);
    (cmd->*write)(writer);
    return text;
}

// Succeeds when the command accepts the content and the stream has no XML error; either one alone
// would let some bad input pass.
bool readXml(IfCmd *cmd, ReadXml read, const QString &text)
{
    QXmlStreamReader stream(text);
    QIoXmlReader reader(stream);
    return (cmd->*read)(reader) && !stream.hasError();
}

// The size must come from the same command and the same side as the write function. Comparing
// written() with it catches a size function that reports too much, which would otherwise leave
// zero bytes at the end of the body unnoticed.
QByteArray cmdBinary(IfCmd *cmd, WriteBin write, qint64 size)
{
    QByteArray body(int(size), '\0');
    QIoBinaryWriter writer(body.data(), size);
    if (!(cmd->*write)(writer) || writer.written() != size)
        return QByteArray("write failed");
    return body;
}

// Creation hands out the base interface, which is then queried for IfCmd. An unregistered id gives
// an empty holder, so callers assert on the result before using it.
QIfHolder<IfCmd> create(QIoManager &registry, const QIfId &id)
{
    QIfHolder<IfMsgBase> created;
    if (!registry.createById(id, created.slot()))
        return {};
    return created.query<IfCmd>();
}

} // namespace

TEST(SchedulerMessages, RegistersTheFortyFiveTypesInTableOrder)
{
    RecordingRegistry registry;
    registerSchedulerMessages(&registry);
    // Must stop the test on a mismatch, since the loop below indexes kTypes by positions taken
    // from the recorded order.
    ASSERT_EQ(registry.order.size(), int(kTypes.size()));
    for (int i = 0; i < registry.order.size(); ++i) {
        EXPECT_EQ(registry.order[i].second, QByteArray(kTypes[i].name)) << i;
        EXPECT_EQ(registry.order[i].first, QIfId::fromString(QString::fromLatin1(kTypes[i].id)))
            << i;
    }

    // A second registration is refused type by type and changes nothing.
    registerSchedulerMessages(&registry);
    // Counts the registry's names rather than the recorded order, because the recorder also notes
    // refused attempts.
    EXPECT_EQ(registry.typeNames().size(), int(kTypes.size()));
    // Creating a command after the repeat shows that the first registration still works.
    QIfHolder<IfCmd> again = create(registry, IfSchedulerGetTasks::kId);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->typeName(), QStringLiteral("SchedulerGetTasks"));
}

TEST(SchedulerMessages, EveryTypeIsCreatedByIdAndNameAndRoundTripsInBothEncodings)
{
    QIoManager registry;
    registerSchedulerMessages(&registry);
    for (const TypeRow &row : kTypes) {
        SCOPED_TRACE(row.name);
        const QIfId id = QIfId::fromString(QString::fromLatin1(row.id));
        QIfHolder<IfCmd> cmd = create(registry, id);
        ASSERT_TRUE(cmd);
        EXPECT_EQ(cmd->typeName(), QString::fromLatin1(row.name));
        EXPECT_EQ(cmd->interfaceId(), id);
        // A command that has not been run yet reports status 0.
        EXPECT_EQ(cmd->status(), 0);

        // The second way in: creation by name must lead to an object with the same interface id as
        // creation by id.
        QIfHolder<IfMsgBase> byName;
        ASSERT_TRUE(registry.createByName(row.name, byName.slot()));
        EXPECT_EQ(byName->interfaceId(), id);
        // The object must also answer a query for its own specific interface, not just for IfCmd.
        void *face = nullptr;
        ASSERT_TRUE(byName->queryInterface(id, &face));
        // No holder owns this pointer, so the reference obtained from queryInterface is given back
        // by hand.
        static_cast<IfUnknownObject *>(static_cast<IfCmd *>(face))->release();

        // Sizes are compared while the command still has its default values, which is what the
        // table lists.
        EXPECT_EQ(cmd->requestSize(), row.requestSize);
        EXPECT_EQ(cmd->responseSize(), row.responseSize);

        // Bundles the five member functions of one side, so request and response go through
        // identical steps and cannot be mixed up within a round.
        struct Side
        {
            WriteXml writeXml;
            ReadXml readXml;
            WriteBin writeBin;
            ReadBin readBin;
            qint64 (IfCmd::*size)();
        };
        const Side sides[] = {
            {&IfCmd::writeRequestXml, &IfCmd::readRequestXml, &IfCmd::writeRequest,
                &IfCmd::readRequest, &IfCmd::requestSize},
            {&IfCmd::writeResponseXml, &IfCmd::readResponseXml, &IfCmd::writeResponse,
                &IfCmd::readResponse, &IfCmd::responseSize},
        };
        for (const Side &side : sides) {
            // A new target for each side, so the response round does not start from what the
            // request round read.
            QIfHolder<IfCmd> copy = create(registry, id);
            const qint64 size = ((*cmd).*side.size)();
            const QByteArray bin = cmdBinary(cmd.get(), side.writeBin, size);
            QIoBinaryReader reader(bin);
            EXPECT_TRUE(((*copy).*side.readBin)(reader));
            // Both commands are written with the size taken from the original, so a copy that read
            // different contents shows up as different bytes or as a failed write.
            EXPECT_EQ(cmdBinary(copy.get(), side.writeBin, size), bin);

            // The same copy is read again in each mode. Its text is compared within that mode,
            // because the namespaced form carries prefixes that the plain form lacks.
            for (QIoXmlMode mode : {QIoXmlMode::Plain, QIoXmlMode::Namespaced}) {
                const QString text = xmlTextOf(cmd.get(), side.writeXml, mode);
                EXPECT_TRUE(readXml(copy.get(), side.readXml, text)) << text.toStdString();
                EXPECT_EQ(xmlTextOf(copy.get(), side.writeXml, mode), text);
            }
        }
    }
}

TEST(SchedulerMessages, FilledRecordsRoundTripAndKeepTheirSizes)
{
    QSchedulerGetTaskItemRes item;
    item.events = QStringLiteral("<item/>");
    item.eventCount = 2;
    // In the sum below, 20 is the default response size from kTypes and 2 * 7 the text of events.
    // Each parameter has 13 fixed bytes, three string lengths and one flag. The first adds 5
    // characters ("Date", "d"), the second 13 ("SourceName" and the three of "\r\nx"): 20 + 14 +
    // 23 + 39 = 96.
    item.paramList = {{QStringLiteral("Date"), QStringLiteral("d"), true, QString()},
        {QStringLiteral("SourceName"), QString(), false, QStringLiteral("\r\nx")}};
    // 20 + 2 * 7 + (13 + 2 * 5) + (13 + 2 * 13)
    EXPECT_EQ(qIoBinarySize(item), 96);

    QSchedulerSetStartProgramReq program;
    program.programName = QStringLiteral("run");
    program.programArgs = QStringList {QStringLiteral("a"), QStringLiteral("bc")};
    // 16 is the default size, 6 the characters of "run", "a" and "bc" together, and 8 the length
    // fields of the two list entries, which makes 36.
    EXPECT_EQ(qIoBinarySize(program), 16 + 2 * 6 + 8);
    const QString xml = qIoToXml(program);
    EXPECT_NE(
        xml.indexOf(QStringLiteral("<programArgs><item>a</item><item>bc</item></programArgs>")), -1)
        << xml.toStdString();
    // An empty list still writes its element. Readers of this group reject a record with a missing
    // field, so the element cannot simply be dropped.
    EXPECT_NE(
        qIoToXml(QSchedulerSetStartProgramReq()).indexOf(QStringLiteral("<programArgs/>")), -1);

    QSchedulerSetTimeTableReq table;
    table.week[0] = true;
    table.week[671] = true;
    const QString tableXml = qIoToXml(table, QIoXmlMode::Namespaced);
    // Each flag gets its own item whether it is set or not: two are true here, yet 672 items are
    // written. The prefix is the group's name.
    EXPECT_EQ(tableXml.count(QStringLiteral("<scheduler_messages:item>")), 672);
    QSchedulerSetTimeTableReq tableBack;
    ASSERT_TRUE(qIoFromXml(tableXml, tableBack));
    EXPECT_TRUE(qIoEqual(tableBack, table));

    QPelkSetServerManagerNewEventReq event;
    event.area_id = 5000000000LL;
    event.source_name = QStringLiteral("n");
    // The default 80 bytes plus 2 for the one character of source_name. The large area_id adds
    // nothing, since numbers have a fixed width.
    EXPECT_EQ(qIoBinarySize(event), 82);
    QPelkSetServerManagerNewEventReq eventBack;
    ASSERT_TRUE(qIoFromXml(qIoToXml(event), eventBack));
    // 5000000000 does not fit in 32 bits, so a narrower step anywhere on the way through XML would
    // change it.
    EXPECT_EQ(eventBack.area_id, 5000000000LL);
    EXPECT_NE(qIoToXml(event).indexOf(QStringLiteral("<area_id>5000000000</area_id>")), -1);

    QSchedulerGetTaskDatesRes dates;
    dates.begin = 1;
    dates.end = 2;
    // Pins the byte layout itself, which a round trip cannot do: begin comes before end, each as 8
    // bytes with the lowest byte first.
    EXPECT_EQ(qIoToBinary(dates).toHex(), QByteArray("01000000000000000200000000000000"));
}

namespace {

// Builds a time table response with an empty title and the given number of flags, so the tests can
// go just below and just above the required length.
QString weekXml(int items)
{
    QString text = QStringLiteral("<SchedulerGetTimeTableRes><title/><week>");
    for (int i = 0; i < items; ++i)
        text += QStringLiteral("<item>true</item>");
    return text + QStringLiteral("</week></SchedulerGetTimeTableRes>");
}

} // namespace

TEST(SchedulerMessages, ReadingRulesOfTheGroupsRecords)
{
    // One reading rule: the text and whether it must be accepted. The read member is a plain
    // function pointer, so the lambdas below must stay without captures to convert to it.
    struct Row
    {
        const char *what;
        bool (*read)(const QString &);
        QString text;
        bool ok;
    };
    // Like the lambdas after it, this parses into a fresh record and reports acceptance alone; the
    // values read are checked further down.
    auto tasks = [](const QString &t) {
        QSchedulerTasksRes r;
        return qIoFromXml(t, r);
    };
    auto week = [](const QString &t) {
        QSchedulerGetTimeTableRes r;
        return qIoFromXml(t, r);
    };
    // Paired with actionGet: the two requests differ in the name of their second field, and the
    // rows show that each refuses the other's name.
    auto eventGet = [](const QString &t) {
        QSchedulerGetOutputEventReq r;
        return qIoFromXml(t, r);
    };
    auto actionGet = [](const QString &t) {
        QSchedulerGetOutputActionReq r;
        return qIoFromXml(t, r);
    };
    // A request without fields: stray text inside it is tolerated, a child element is not.
    auto empty = [](const QString &t) {
        QSchedulerTasksReq r;
        return qIoFromXml(t, r);
    };
    auto add = [](const QString &t) {
        QSchedulerAddEventReq r;
        return qIoFromXml(t, r);
    };
    // The week has a fixed length, so one item too few or too many fails the read, while a task
    // list may be empty. Fields must all be present, in declared order and with nothing after
    // them.
    const Row rows[] = {
        {"week of 672", week, weekXml(672), true},
        {"week of 671", week, weekXml(671), false},
        {"week of 673", week, weekXml(673), false},
        {"empty task list", tasks,
            QStringLiteral("<SchedulerTasksRes><taskList/></SchedulerTasksRes>"), true},
        {"entry without status", tasks,
            QStringLiteral("<SchedulerTasksRes><taskList><item><id>a</id><name/></item></"
                           "taskList></SchedulerTasksRes>"),
            false},
        {"event get with eventId", eventGet,
            QStringLiteral(
                "<SchedulerGetOutputEventReq><taskId/><eventId/></SchedulerGetOutputEventReq>"),
            true},
        {"event get with actionId", eventGet,
            QStringLiteral(
                "<SchedulerGetOutputEventReq><taskId/><actionId/></SchedulerGetOutputEventReq>"),
            false},
        {"action get with eventId", actionGet,
            QStringLiteral(
                "<SchedulerGetOutputActionReq><taskId/><eventId/></SchedulerGetOutputActionReq>"),
            false},
        {"fields swapped", add,
            QStringLiteral("<SchedulerAddEventReq><factoryId/><taskId/></SchedulerAddEventReq>"),
            false},
        {"field missing", add,
            QStringLiteral("<SchedulerAddEventReq><taskId/></SchedulerAddEventReq>"), false},
        {"extra element", add,
            QStringLiteral(
                "<SchedulerAddEventReq><taskId/><factoryId/><x/></SchedulerAddEventReq>"),
            false},
        {"empty record with text", empty,
            QStringLiteral("<SchedulerTasksReq>text</SchedulerTasksReq>"), true},
        {"empty record with a child", empty,
            QStringLiteral("<SchedulerTasksReq><a/></SchedulerTasksReq>"), false},
    };
    for (const Row &row : rows)
        EXPECT_EQ(row.read(row.text), row.ok) << row.what;

    // The entries before a broken one stay in the list.
    QSchedulerTasksRes partial;
    // The second entry lacks its status, so the read as a whole fails. The caller's record has
    // already been changed by then, so a false result does not mean the target is untouched.
    EXPECT_FALSE(
        qIoFromXml(QStringLiteral("<SchedulerTasksRes><taskList>"
                                  "<item><id>a</id><name>A</name><status>true</status></item>"
                                  "<item><id>b</id><name/></item></taskList></SchedulerTasksRes>"),
            partial));
    // Guards the element access that follows.
    ASSERT_EQ(partial.taskList.size(), 1);
    EXPECT_EQ(partial.taskList[0].name, QStringLiteral("A"));
    EXPECT_TRUE(partial.taskList[0].status);

    // Lenient scalars: letters after digits, beyond int32, "True".
    QSchedulerGetOutputEventRes lenient;
    // The read as a whole must succeed here: a scalar that cannot be understood does not make the
    // record invalid.
    ASSERT_TRUE(qIoFromXml(
        QStringLiteral("<SchedulerGetOutputEventRes><outputs/><output>o</output>"
                       "<activationTime>12ab</activationTime></SchedulerGetOutputEventRes>"),
        lenient));
    // "12ab" becomes 0, not 12: the leading digits are not salvaged.
    EXPECT_EQ(lenient.activationTime, 0);
    QSchedulerSetTaskItemReq flag;
    ASSERT_TRUE(
        qIoFromXml(QStringLiteral("<SchedulerSetTaskItemReq><info><id/><name/><status>True</status>"
                                  "</info></SchedulerSetTaskItemReq>"),
            flag));
    // The flag's text is case-sensitive: "True" is accepted without an error but reads as false,
    // unlike the "true" used in the rows above.
    EXPECT_FALSE(flag.info.status);

    // Binary: a negative list count reads as an empty list.
    QSchedulerTasksRes negative;
    // The entry put in beforehand shows that reading clears the list; with an empty start, the
    // last check would hold even if nothing were done.
    negative.taskList.append(QSchedulerTaskInfo());
    // The four bytes are the list count, -1 as a signed 32-bit number. The read succeeds and does
    // not look for any entries.
    EXPECT_TRUE(qIoFromBinary(QByteArray::fromHex("ffffffff"), negative));
    EXPECT_TRUE(negative.taskList.isEmpty());
}
