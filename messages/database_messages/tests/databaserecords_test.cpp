/*
 * Pins down the binary and XML forms of the database records. One set of sample records, some new
 * and some filled, is compared with the peer encoder and with the golden files. The other tests
 * work on single records: default sizes and field order, the strictness of list entries, the two
 * shapes of pluginList, namespaced output and the reading of malformed scalars. The tests share no
 * state; each builds its own records.
 */
#include "messages/database_messages/databaserecords.h"

#include "tests/support/framework/messagegrouptest.h"

#include <gtest/gtest.h>

using namespace tolmarc::test;

namespace {

// Builds the records anew on each call. New records show the defaults on the wire, and filled ones
// use distinct values so that exchanged fields change the output.
std::vector<QPeerCase> cases()
{
    QStartCleanRequest clean;
    clean.to = 1700000000000;
    QScheduleCleanRequest schedule;
    schedule.days = 30;
    schedule.hour = 23;
    schedule.minute = 50;
    // days stays 0 while the time of day is set, so a switched-off clean-up still has to carry its
    // hour and minute.
    QGetCleanupConfigRes cleanup;
    cleanup.hour = 23;
    cleanup.minute = 50;
    QConvertAccessDatabaseResponse convert;
    convert.itemCount = 1234;
    QSetDatabaseRequest set;
    // Positional initialisation follows the declaration order name, host, user, password, port,
    // options. The backslash in the host and the non-ASCII letter in the password test that text
    // passes through unchanged.
    set.info = {QStringLiteral("tolmarc"), QStringLiteral("db.local\\SQL"), QStringLiteral("sa"),
        QStringLiteral("s3cr\u00eat"), 5432, QStringLiteral("sslmode=require")};
    QGetBackupDatabaseResponse backup;
    backup.info.name = QStringLiteral("/var/lib/tolmarc/backup");
    backup.isFileBased = true;
    QGetPluginsResponse plugins;
    // The second entry has no description, which covers an empty string inside a list of records.
    plugins.pluginList = {{QStringLiteral("DvrEvents"), QStringLiteral("Recorder events")},
        {QStringLiteral("Users"), QString()}};
    QStartBackupRequest start;
    start.cleanup = true;
    // A negative start time checks the sign of the 64-bit field.
    start.from = -1;
    start.to = 1700000000000;
    start.pluginList = QStringList {QStringLiteral("DvrEvents"), QStringLiteral("Users")};
    QGetBackupStateResponse state;
    state.canceled = true;
    state.message = QStringLiteral("Backup finished");
    state.progress = 3;
    QGetStatusResponse status;
    // openAndReady keeps its default false, so this is the failure answer: not ready, with a
    // reason.
    status.errorString = QStringLiteral("[unixODBC] no driver");
    return {
        peerCase("set_database_new", QSetDatabaseRequest {}),
        peerCase("get_database_res_new", QGetDatabaseResponse {}),
        peerCase("start_backup_new", QStartBackupRequest {}),
        peerCase("start_clean", clean),
        peerCase("schedule_clean", schedule),
        peerCase("cleanup_config_res", cleanup),
        peerCase("convert_res", convert),
        peerCase("set_database", set),
        peerCase("get_backup_database_res", backup),
        peerCase("plugins_res", plugins),
        peerCase("start_backup", start),
        peerCase("backup_state_res", state),
        peerCase("status_res", status),
        peerCase("cancel_backup_req", QCancelBackupRequest {}),
    };
}

} // namespace

TEST(DatabaseRecords, MatchTheGoldenVectorsOfTheIndependentEncoder)
{
    // Both checks get the same list, so the peer and the stored files are held against identical
    // values.
    const std::vector<QPeerCase> all = cases();
    expectPeerAgrees(QStringLiteral("database_messages"), all);
    expectGoldenFiles(QStringLiteral("messages/database_messages/tests/golden"), all);
}

TEST(DatabaseRecords, DefaultsAndSizes)
{
    EXPECT_FALSE(QGetBackupStateResponse {}.canceled);
    struct Row
    {
        const char *what;
        qint64 size;
        qint64 expected;
    };
    // Default sizes follow from the field types: an empty string or list takes 4 bytes, qint32 4,
    // qint64 8 and bool 1. QDatabaseInfo is five strings and a port, 5 * 4 + 4 = 24, and
    // QGetDatabaseResponse adds two bools to make 26. A record without fields takes 0 bytes.
    // Adding a field to a record changes its row here.
    const Row rows[] = {
        {"QStartCleanRequest", qIoBinarySize(QStartCleanRequest {}), 8},
        {"QScheduleCleanRequest", qIoBinarySize(QScheduleCleanRequest {}), 12},
        {"QGetCleanupConfigRes", qIoBinarySize(QGetCleanupConfigRes {}), 12},
        {"QConvertAccessDatabaseResponse", qIoBinarySize(QConvertAccessDatabaseResponse {}), 4},
        {"QStartBackupRequest", qIoBinarySize(QStartBackupRequest {}), 21},
        {"QDatabaseInfo", qIoBinarySize(QDatabaseInfo {}), 24},
        {"QGetDatabaseResponse", qIoBinarySize(QGetDatabaseResponse {}), 26},
        {"QSetDatabaseResponse", qIoBinarySize(QSetDatabaseResponse {}), 5},
        {"QGetBackupStateResponse", qIoBinarySize(QGetBackupStateResponse {}), 9},
        {"QGetPluginsResponse", qIoBinarySize(QGetPluginsResponse {}), 4},
        {"QCancelBackupRequest", qIoBinarySize(QCancelBackupRequest {}), 0},
        {"QGetBackupDatabaseRequest", qIoBinarySize(QGetBackupDatabaseRequest {}), 0},
    };
    for (const Row &row : rows)
        EXPECT_EQ(row.size, row.expected) << row.what;

    // Port comes before options.
    QDatabaseInfo info;
    info.port = 1;
    // The first 16 bytes are the four empty strings name, host, user and password. Port 1 follows
    // with its low byte first, and the last 4 bytes are the empty options.
    EXPECT_EQ(qIoToBinary(info).toHex(),
        QByteArray("00000000000000000000000000000000") + "01000000" + "00000000");
}

// Damages only the second of two list entries, so the test can tell an entry that failed from one
// read before it.
TEST(DatabaseRecords, PluginListEntriesOutOfShapeFailAndKeepTheEarlierOnes)
{
    QGetPluginsResponse plugins;
    plugins.pluginList
        = {{QStringLiteral("a"), QStringLiteral("A")}, {QStringLiteral("b"), QStringLiteral("B")}};
    const QString text = qIoToXml(plugins);
    const QString second
        = QStringLiteral("<item><name>b</name><description>B</description></item>");
    // Without this check a change in the written text would make the replacements below do
    // nothing, and the intact list would then be read successfully.
    ASSERT_TRUE(text.contains(second));
    struct Row
    {
        const char *what;
        QString item;
    };
    // Each row breaks one rule for a list entry: its children come in declaration order, there are
    // no additional ones, and none is left out.
    const Row rows[] = {
        {"description before name",
            QStringLiteral("<item><description>B</description><name>b</name></item>")},
        {"a third child",
            QStringLiteral("<item><name>b</name><description>B</description><x/></item>")},
        {"name missing", QStringLiteral("<item><description>B</description></item>")},
    };
    for (const Row &row : rows) {
        QGetPluginsResponse back;
        // The replacement works on a copy, so text stays intact for the next row.
        EXPECT_FALSE(qIoFromXml(QString(text).replace(second, row.item), back)) << row.what;
        // Reading stops with an error but leaves the entry "a" in the record, so a caller must
        // look at the return value and not at the list. The size is asserted because the next line
        // indexes the list.
        ASSERT_EQ(back.pluginList.size(), 1) << row.what;
        EXPECT_EQ(back.pluginList[0].name, QStringLiteral("a"));
    }
    // The target starts with two entries, which shows that reading an empty list element clears
    // old content instead of appending to it.
    QGetPluginsResponse empty;
    empty.pluginList = plugins.pluginList;
    EXPECT_TRUE(qIoFromXml(
        QStringLiteral("<GetPluginsResponse><pluginList/></GetPluginsResponse>"), empty));
    EXPECT_TRUE(empty.pluginList.isEmpty());
}

// Both records have a field called pluginList, but the request holds plain strings and the
// response holds records. An item is therefore bare text in the first and has name and description
// children in the second.
TEST(DatabaseRecords, TheTwoPluginListsDiffer)
{
    QStartBackupRequest start;
    start.pluginList = QStringList {QStringLiteral("Users")};
    EXPECT_TRUE(
        qIoToXml(start).contains(QStringLiteral("<pluginList><item>Users</item></pluginList>")));
    QGetPluginsResponse plugins;
    plugins.pluginList = {{QStringLiteral("Users"), QString()}};
    EXPECT_TRUE(qIoToXml(plugins).contains(
        QStringLiteral("<pluginList><item><name>Users</name><description/></item></pluginList>")));
}

TEST(DatabaseRecords, NamespaceModeAndLenientScalars)
{
    // In namespaced mode the root and its nested fields carry the group prefix, and the namespace
    // declarations total three in the whole document, so the nested info element does not repeat
    // them.
    const QString ns = qIoToXml(QGetDatabaseResponse {}, QIoXmlMode::Namespaced);
    EXPECT_TRUE(
        ns.startsWith(QStringLiteral("<database_messages:GetDatabaseResponse xmlns:base=")));
    EXPECT_TRUE(ns.contains(QStringLiteral("<database_messages:info><database_messages:name/>")));
    EXPECT_EQ(ns.count(QStringLiteral("xmlns:")), 3);
    EXPECT_TRUE(
        qIoToXml(QCancelBackupRequest {}, QIoXmlMode::Namespaced).endsWith(QStringLiteral("/>")));

    // A scalar that cannot be parsed does not fail the read, unlike a misplaced element: days "x"
    // gives 0 and the fields after it are still read.
    QScheduleCleanRequest schedule;
    ASSERT_TRUE(qIoFromXml(QStringLiteral("<ScheduleCleanRequest><days>x</days><hour>23</hour>"
                                          "<minute>50</minute></ScheduleCleanRequest>"),
        schedule));
    EXPECT_EQ(schedule.days, 0);
    EXPECT_EQ(schedule.hour, 23);
    QGetStatusResponse status;
    ASSERT_TRUE(qIoFromXml(QStringLiteral("<GetStatusResponse><openAndReady>TRUE</openAndReady>"
                                          "<errorString/></GetStatusResponse>"),
        status));
    // Upper-case TRUE is not taken as true, yet the read above reports success.
    EXPECT_FALSE(status.openAndReady);
}
