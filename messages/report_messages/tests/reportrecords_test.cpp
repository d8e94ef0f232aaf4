/*
 * Pins the binary and XML forms of the report records. Helper functions build filled records,
 * cases() gathers them with a few default ones, and the first test hands that one list to the peer
 * encoder check and to the golden file check. The remaining tests cover sizes, the fixed array,
 * element order, namespaces and cut-off input. Two of them edit the output of createResponse(), so
 * they depend on its exact values: the smallest qint64 stands last and occurs once, and the error
 * message is empty.
 */
#include "messages/report_messages/reportrecords.h"

#include "tests/support/framework/messagegrouptest.h"

#include <gtest/gtest.h>

#include <limits>

using namespace tolmarc::test;

namespace {

// Builds a query with hardly a default left in it. The range covers one leap day, because date2 is
// the day after the last. groupBySource stays false between flags that are true, so swapping it
// with a neighbour changes the bytes. The name ids take in zero, a negative number and the largest
// qint32, and one recorder id has a character outside ASCII.
QReportQueryReq storedQuery()
{
    QReportQueryReq q;
    q.reportId = 3;
    q.date1 = {2024, 2, 29};
    q.date2 = {2024, 3, 1};
    q.column = 4;
    q.groupByTime = true;
    q.groupByName = true;
    q.groupByDvr = true;
    q.scale = QStringLiteral("weekday");
    q.aggregateFunction = QStringLiteral("avg");
    q.dvrIds = QStringList {QStringLiteral("pelk.00ff"), QStringLiteral("Filiale \u00c4")};
    q.nameIds = {0, -1, std::numeric_limits<qint32>::max()};
    return q;
}

// One row whose values include a negative number and both ends of the qint64 range, so a lost sign
// or a cut to 32 bits shows up. Keep the minimum last and errorMessage empty: the tests on item
// count and on short input rely on both.
QReportCreateRes createResponse()
{
    QReportCreateRow row;
    row.date = {2023, 12, 31};
    row.time = {23, 45, 59};
    row.name = QStringLiteral("Kasse 1");
    row.source = 2;
    row.count = 10;
    const qint64 values[5]
        = {1, -2, 3, std::numeric_limits<qint64>::max(), std::numeric_limits<qint64>::min()};
    // A C array can't be assigned, so the five values are copied in one by one.
    std::copy(std::begin(values), std::end(values), std::begin(row.values));
    QReportCreateRes res;
    res.rows = {row};
    return res;
}

std::vector<QPeerCase> cases()
{
    QReportGetConfigReq config;
    config.reportId = 12;

    QReportGetConfigRes configRes;
    configRes.scale = QStringLiteral("day");
    configRes.names = {{1, QStringLiteral("a")}};
    configRes.groups = {QStringLiteral("Item"), QStringLiteral("Camera"), 1};
    // One column has a divisor that applies (100) and one has 0, which is below 2 and so means no
    // division.
    configRes.columns = {{100, QStringLiteral("Sum"), QStringLiteral("avg")},
        {0, QStringLiteral("n"), QStringLiteral("sum")}};

    QReportGetStatusReq status;
    // Far above the 32-bit limit of 2147483647, so the case fails if the field is narrowed.
    status.from = 1700000000000;
    status.errorsOnly = true;

    QReportGetStatusRes statusRes;
    // The day is 19675 times 86400000 ms, which is exactly midnight UTC.
    statusRes.status = {{1, 1699920000000, QStringLiteral("d"), true, QStringLiteral("OK"),
        QStringLiteral("Front"), QStringLiteral("People")}};

    QReportQueryRes queryRes;
    // A row grouped by time only: recorder empty, name and source -1, and the key 95 both as a
    // number and as text.
    queryRes.rows = {{QString(), -1, -1, 95, QStringLiteral("95"), 7}};

    QReportGetInfoRes info;
    info.info = {{1, QStringLiteral("People"), true}};
    info.hour = QStringLiteral("01:30:00");

    QReportSetInfoReq setInfo;
    setInfo.hour = QStringLiteral("01:30:00");
    setInfo.active = {{1, false}};

    QReportGetDvrNamesRes dvrs;
    dvrs.dvrs = {{QStringLiteral("pelk.1"), QStringLiteral("Front")}};

    return {
        peerCase("query_req_new", QReportQueryReq {}),
        peerCase("query_req_stored", storedQuery()),
        peerCase("create_req_new", QReportCreateReq {}),
        peerCase("create_res", createResponse()),
        peerCase("config_req", config),
        peerCase("config_res", configRes),
        peerCase("status_req", status),
        peerCase("status_res", statusRes),
        peerCase("query_res", queryRes),
        peerCase("info_res", info),
        peerCase("set_info_req", setInfo),
        peerCase("dvr_names_res", dvrs),
        peerCase("empty", QReportEmpty {}),
    };
}

} // namespace

TEST(ReportRecords, MatchTheGoldenVectorsOfTheIndependentEncoder)
{
    const std::vector<QPeerCase> all = cases();
    expectPeerAgrees(QStringLiteral("report_messages"), all);
    expectGoldenFiles(QStringLiteral("messages/report_messages/tests/golden"), all);
}

TEST(ReportRecords, DefaultsAndFixedSizes)
{
    EXPECT_EQ(QReportCreateReq {}.columnsCount, 5);
    const QByteArray query = qIoToBinary(QReportQueryReq {});
    // All 52 bytes are zero because each default of this record is zero, false or empty, and an
    // empty string or list is just a four-byte zero length. A new default other than zero would
    // change the form of stored queries.
    EXPECT_EQ(query, QByteArray(52, '\0'));
    EXPECT_EQ(qIoBinarySize(QReportGetConfigReq {}), 4);
    // Eight bytes for the qint64 and one for the flag, with no padding between or after them.
    EXPECT_EQ(qIoBinarySize(QReportGetStatusReq {}), 9);
    EXPECT_EQ(qIoBinarySize(QReportEmpty {}), 0);
    EXPECT_EQ(qIoBinarySize(QReportGetInfoReq {}), 0);
    EXPECT_EQ(qIoBinarySize(QReportGetDvrNamesReq {}), 0);
    EXPECT_EQ(qIoBinarySize(QReportSetInfoRes {}), 0);
    // Five values without a count: 12 + 12 + 4 + 4 + 8 + 40.
    EXPECT_EQ(qIoBinarySize(QReportCreateRow {}), 80);
}

TEST(ReportRecords, ValuesNeedExactlyFiveItems)
{
    QReportCreateRes res = createResponse();
    const QString text = qIoToXml(res);
    // The smallest qint64, last of the row's values. It occurs once in the text, so removing it
    // leaves four items and adding one behind it makes six.
    const QString five = QStringLiteral("<item>-9223372036854775808</item>");
    struct Row
    {
        const char *what;
        QString xml;
        bool ok;
    };
    QString four = text;
    four.remove(five);
    QString six = text;
    six.replace(five, five + QStringLiteral("<item>6</item>"));
    const Row rows[] = {{"five", text, true}, {"four", four, false}, {"six", six, false}};
    for (const Row &row : rows) {
        // A new target for each text, so nothing read from an earlier one is left over.
        QReportCreateRes back;
        EXPECT_EQ(qIoFromXml(row.xml, back), row.ok) << row.what;
    }
}

TEST(ReportRecords, ListsAndNestedRecordsInXml)
{
    QReportGetConfigRes res;
    res.groups.sourceType = 4;
    const QString text = qIoToXml(res);
    // groups is one element holding the fields, not a list.
    EXPECT_TRUE(text.contains(QStringLiteral(
        "<groups><nameDescription/><sourceDescription/><sourceType>4</sourceType></groups>")));

    // A list element without children is an empty list.
    QReportGetDvrNamesRes dvrs;
    // Starts with one element so that the check for an empty list proves the reader cleared it and
    // did not just leave it alone.
    dvrs.dvrs = {QReportDvrInfo {}};
    EXPECT_TRUE(qIoFromXml(
        QStringLiteral("<ReportGetDvrNamesRes><dvrs></dvrs></ReportGetDvrNamesRes>"), dvrs));
    EXPECT_TRUE(dvrs.dvrs.isEmpty());

    // A list holding another element than "item" fails.
    EXPECT_FALSE(qIoFromXml(
        QStringLiteral(
            "<ReportGetDvrNamesRes><dvrs><dvr><id/><name/></dvr></dvrs></ReportGetDvrNamesRes>"),
        dvrs));

    // Order matters: hour before the list in the set request, after it in the get response.
    QReportSetInfoReq set;
    EXPECT_TRUE(qIoToXml(set).startsWith(QStringLiteral("<ReportSetInfoReq><hour/><active/>")));
    QReportGetInfoRes get;
    EXPECT_TRUE(qIoToXml(get).startsWith(QStringLiteral("<ReportGetInfoRes><info/><hour/>")));
    EXPECT_FALSE(
        qIoFromXml(QStringLiteral("<ReportGetInfoRes><hour/><info/></ReportGetInfoRes>"), get));
}

TEST(ReportRecords, EmptyRecordCarriesTheDeclarationsInNamespaceMode)
{
    const QString ns = qIoToXml(QReportEmpty {}, QIoXmlMode::Namespaced);
    EXPECT_TRUE(ns.startsWith(QStringLiteral("<report_messages:ReportEmpty xmlns:base=\"")));
    EXPECT_TRUE(ns.contains(QStringLiteral("xmlns:common=")));
    EXPECT_TRUE(ns.contains(QStringLiteral("xmlns:report_messages=")));
    EXPECT_EQ(qIoToXml(QReportEmpty {}), QStringLiteral("<ReportEmpty/>"));
    QReportEmpty back;
    // The reader is not told the mode, so it has to accept the prefixed form by itself. With no
    // fields to compare, the result of the call is all there is to check.
    EXPECT_TRUE(qIoFromXml(ns, back));
}

TEST(ReportRecords, ShortBinaryFailsAndKeepsTheRowsRead)
{
    QReportCreateRes res = createResponse();
    // Two equal rows are needed: the first stays complete while the cut falls into the second.
    res.rows.append(res.rows.first());
    QByteArray bytes = qIoToBinary(res);
    // The empty message takes 4 bytes for its length and a qint64 takes 8, so 12 bytes go and the
    // second row ends after its fourth value. The reader must then fail and drop that partial row.
    bytes.chop(4 + 8); // the error message and the last value of the second row
    QReportCreateRes back;
    EXPECT_FALSE(qIoFromBinary(bytes, back));
    // Stops the test here if the list is empty, since first() needs at least one element.
    ASSERT_EQ(back.rows.size(), 1);
    EXPECT_TRUE(qIoEqual(back.rows.first(), res.rows.first()));
}
