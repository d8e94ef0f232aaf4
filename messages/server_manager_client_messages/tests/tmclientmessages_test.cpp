// The recorder reporting group: the registry table, sizes and defaults, XML
// forms and reading rules, and golden vectors against the independent peer
// encoder.

#include "messages/server_manager_client_messages/tmclientmessages.h"
#include "tests/support/framework/messagegrouptest.h"

#include <gtest/gtest.h>

using namespace tolmarc::test;

namespace {

// Rows stand in the order in which registerTmClientMessages registers the types. The flag is false
// for the types declared with Q_IO_MESSAGE, which name one record, and true for those declared
// with Q_IO_COMMAND, which name a request and a response. The ids are repeated as literals, so an
// edit in the header does not change the expectation along with it.
const std::vector<QGroupTypeRow> kTypes = {
    {"TmGenerateDvrReportMsg", "{DADA2FB7-675F-4EB3-ADB1-FBBDD3874F7A}", false},
    {"TessalSignalMsg", "{F1BEDB35-45D8-4D26-A626-CE13C603AB6F}", false},
    {"TessalTestMsg", "{17450DB4-81A1-443C-9A7A-77306D2E69DF}", false},
    {"TmSetClientDvrId", "{9CB41804-BB94-464B-8EBA-6A8DCEC88C0E}", true},
    {"TmGetClientDvrId", "{6ECCA446-027B-4E83-9D49-34D4C2416982}", true},
    {"TmSetClientConfig", "{9CECB173-F886-4CCF-A53A-221CA19D08BF}", true},
    {"TmGetClientConfig", "{FEC9825F-4626-444D-9C7F-AE1DC3FB1C64}", true},
    {"TmGetClientAccountInfo", "{0D17AC48-DE42-470D-A733-24C3B7E1E3BA}", true},
    {"TmConfigureDvr", "{3E1E4FA1-CE96-4DAD-9AC8-EAC1E193EA38}", true},
};

// The initialiser follows the field order of QTmServerAccount, so the two bare strings are login
// and url. Swapping string fields in the struct would still compile and put these values under
// other names.
QTmServerAccount binAccount()
{
    return QTmServerAccount {QStringLiteral("tolmarc.example"), 4321, QString(),
        QStringLiteral("p<w>"), QString(), true};
}

// Here every string is filled, and the url holds an ampersand; together with the angle brackets in
// binAccount's password it makes the XML form depend on escaping.
QTmServerAccount httpAccount()
{
    return QTmServerAccount {QStringLiteral("10.1.1.1"), 8080, QStringLiteral("rec"),
        QStringLiteral("x"), QStringLiteral("/notify?a=1&b=2"), false};
}

QTmClientConfig sampleConfig()
{
    QTmClientConfig c;
    // httpEnabled keeps its default of true, so the two flags differ, as do the sslEnabled values
    // of the two accounts; a mix-up between the two halves of the record changes the encoding.
    c.binEnabled = false;
    c.binServer = binAccount();
    c.httpServer = httpAccount();
    c.reportsInterval = 15 * 60000;
    return c;
}

TEST(TmClientMessages, RegistersTheTableInOrderAndEveryTypeRoundTrips)
{
    QRecordingIoManager registry;
    registerTmClientMessages(&registry);
    expectRegisteredInOrder(registry, kTypes);
    for (const QGroupTypeRow &row : kTypes)
        expectTypeRoundTrips(registry, row);
    // A second registration keeps one entry per type.
    registerTmClientMessages(&registry);
    EXPECT_EQ(registry.typeNames().size(), int(kTypes.size()));
}

TEST(TmClientMessages, DefaultsAndSizes)
{
    const QTmClientConfig config;
    EXPECT_TRUE(config.binEnabled);
    EXPECT_TRUE(config.httpEnabled);
    EXPECT_EQ(config.binServer.port, 0);
    EXPECT_EQ(config.httpServer.port, 0);
    EXPECT_FALSE(config.binServer.sslEnabled);
    EXPECT_TRUE(config.binServer.address.isEmpty() && config.httpServer.url.isEmpty());
    EXPECT_EQ(config.reportsInterval, 0);
    EXPECT_TRUE(QTmConfigureDvrReq().binEnabled);

    QTessalSignal signal;
    // Three characters in two fields, at two bytes each, give the six extra bytes of the "filled
    // signal" row.
    signal.HN = QStringLiteral("ab");
    signal.V = QStringLiteral("1");
    // The expected sizes add up field by field: a bool takes 1 byte, a qint32 4, a qint64 8, and a
    // string 4 plus 2 for each UTF-16 unit. An empty account is thus 4 * 4 + 4 + 1 = 21, and a
    // nested record adds nothing of its own: the config is 1 + 21 + 1 + 21 + 8 = 52 and the
    // configure request 4 * 4 + 1 + 21 + 8 = 46.
    struct Row
    {
        const char *what;
        qint64 size;
        qint64 expected;
    } rows[] = {
        {"account", qIoBinarySize(QTmServerAccount()), 21},
        {"filled account", qIoBinarySize(httpAccount()), 21 + 2 * (8 + 3 + 1 + 15)},
        {"config", qIoBinarySize(QTmClientConfig()), 52},
        {"filled config", qIoBinarySize(sampleConfig()), 52 + 2 * (15 + 4 + 8 + 3 + 1 + 15)},
        {"dvr id", qIoBinarySize(QTmClientDvrConfig {QStringLiteral("abc")}), 10},
        {"no data", qIoBinarySize(QTmClientNoData()), 0},
        {"account info", qIoBinarySize(QTmClientAccountInfoReq()), 8},
        {"configure request", qIoBinarySize(QTmConfigureDvrReq()), 46},
        {"configure response", qIoBinarySize(QTmConfigureDvrRes()), 8},
        {"signal", qIoBinarySize(QTessalSignal()), 44},
        {"filled signal", qIoBinarySize(signal), 44 + 6},
        {"test", qIoBinarySize(QTessalTest()), 16},
    };
    for (const Row &r : rows)
        EXPECT_EQ(r.size, r.expected) << r.what;
    // Both flags travel as 1 in a new record.
    const QByteArray body = qIoToBinary(QTmClientConfig());
    EXPECT_EQ(body.at(0), '\x01');
    // httpEnabled follows the one byte of binEnabled and the 21 bytes of an empty account, hence
    // offset 22.
    EXPECT_EQ(body.at(22), '\x01');
}

TEST(TmClientMessages, BinaryReading)
{
    QTmClientNoData none;
    // A record without fields is complete at zero bytes, so an empty body is valid input for it.
    EXPECT_TRUE(qIoFromBinary(QByteArray(), none));
    const QByteArray body = qIoToBinary(sampleConfig());
    // The record ends with the 8 bytes of reportsInterval after the 1 byte of the http account's
    // sslEnabled. Cuts of 1 and 7 split the interval, 8 removes it whole, and 9 takes the flag as
    // well; a missing tail must fail and not fall back to the default.
    for (int cut : {1, 7, 8, 9}) {
        QTmClientConfig c;
        EXPECT_FALSE(qIoFromBinary(body.left(body.size() - cut), c)) << cut;
    }
    QTmClientConfig back;
    ASSERT_TRUE(qIoFromBinary(body, back));
    EXPECT_TRUE(qIoEqual(back, sampleConfig()));
}

TEST(TmClientMessages, XmlForms)
{
    EXPECT_EQ(qIoToXml(QTmClientNoData()), QStringLiteral("<TmClientNoData/>"));
    const QString noDataNs = qIoToXml(QTmClientNoData(), QIoXmlMode::Namespaced);
    EXPECT_TRUE(noDataNs.startsWith(
        QStringLiteral("<server_manager_client_messages:TmClientNoData xmlns:base=")));
    // The three declarations stand on the root element. The count stays at three for the config
    // below although it nests two accounts, so nested records must not declare the prefixes again.
    EXPECT_EQ(noDataNs.count(QStringLiteral("xmlns:")), 3);

    const QString ns = qIoToXml(sampleConfig(), QIoXmlMode::Namespaced);
    EXPECT_EQ(ns.count(QStringLiteral("xmlns:")), 3);
    EXPECT_TRUE(ns.contains(QStringLiteral("<server_manager_client_messages:binServer>"
                                           "<server_manager_client_messages:address>")));
    const QString plain = qIoToXml(QTessalTest {3, 4, QStringLiteral("h")});
    EXPECT_EQ(plain, QStringLiteral("<TessalTest><NR>3</NR><TS>4</TS><HN>h</HN></TessalTest>"));

    const QString account = QStringLiteral("<address/><port>0</port><login/><password/><url/>"
                                           "<sslEnabled>true</sslEnabled>");
    // The values differ from the defaults where it matters: binEnabled is false, sslEnabled true
    // and the interval not 0, so the checks below cannot pass on a record that was left untouched.
    const QString good = QStringLiteral("<TmClientConfig><binEnabled>false</binEnabled><binServer>")
        + account + QStringLiteral("</binServer><httpEnabled>true</httpEnabled><httpServer>")
        + account
        + QStringLiteral("</httpServer><reportsInterval>60000</reportsInterval></TmClientConfig>");
    QTmClientConfig c;
    ASSERT_TRUE(qIoFromXml(good, c));
    EXPECT_FALSE(c.binEnabled);
    EXPECT_TRUE(c.httpServer.sslEnabled);
    EXPECT_EQ(c.reportsInterval, 60000);

    // Each row changes a fresh copy of the good text in one respect. A search string that no
    // longer matches would leave the text valid, and the row would then fail the test instead of
    // passing unnoticed. The first account is singled out by including its closing tag in the
    // search.
    struct Row
    {
        const char *what;
        QString text;
    } bad[] = {
        {"flags swapped",
            QString(good).replace(QStringLiteral("<binEnabled>false</binEnabled>"),
                QStringLiteral("<httpEnabled/>"))},
        {"account field missing",
            QString(good).replace(QStringLiteral("<url/><sslEnabled>true</sslEnabled></binServer>"),
                QStringLiteral("<url/></binServer>"))},
        {"extra account field",
            QString(good).replace(
                QStringLiteral("</httpServer>"), QStringLiteral("<x/></httpServer>"))},
        {"interval missing",
            QString(good).replace(
                QStringLiteral("<reportsInterval>60000</reportsInterval>"), QString())},
        {"extra field at the end",
            QString(good).replace(
                QStringLiteral("</TmClientConfig>"), QStringLiteral("<x/></TmClientConfig>"))},
        {"wrong root",
            QString(good).replace(
                QStringLiteral("TmClientConfig"), QStringLiteral("TmClientDvrConfig"))},
    };
    for (const Row &r : bad) {
        QTmClientConfig record;
        EXPECT_FALSE(qIoFromXml(r.text, record)) << r.what;
    }
}

TEST(TmClientMessages, GoldenVectorsAgreeWithThePeerEncoder)
{
    QTmConfigureDvrReq configure;
    configure.address = QStringLiteral("192.0.2.4");
    configure.port = 80;
    configure.login = QStringLiteral("admin");
    configure.password = QStringLiteral("pw");
    configure.binServer = binAccount();
    // The cast comes before the shift because 1 << 33 does not fit an int. The result, 8589934592,
    // needs more than 32 bits, so a narrowed interval would show.
    configure.reportsInterval = qint64(1) << 33;
    QTessalSignal signal;
    // A negative number checks the sign, and the time stamp below exceeds 32 bits.
    signal.NR = -3;
    signal.TS = 1700000000123;
    signal.HN = QStringLiteral("host");
    signal.C = QStringLiteral("c");
    // E1, E3 and E5 stay empty between the filled fields, so a value that slips to a neighbouring
    // field alters the encoding.
    signal.E2 = QStringLiteral("2");
    signal.E4 = QStringLiteral("4");
    signal.V = QStringLiteral("1.0");

    expectPeerAgrees(QStringLiteral("server_manager_client_messages"),
        {peerCase("config_default", QTmClientConfig()), peerCase("config", sampleConfig()),
            peerCase("dvr_config", QTmClientDvrConfig {QStringLiteral("pelk.abc")}),
            peerCase("no_data", QTmClientNoData()),
            peerCase("account_info",
                QTmClientAccountInfoReq {QStringLiteral("admin"), QStringLiteral("\u00e4")}),
            peerCase("configure_req", configure),
            peerCase("configure_res",
                QTmConfigureDvrRes {QStringLiteral("pelk.1"), QStringLiteral("<device/>")}),
            peerCase("signal", signal), peerCase("test_default", QTessalTest())});
}

} // namespace
