/*
 * Checks how the HTTP settings records look as bytes and as XML. The sample records built first
 * are compared with an independent encoder and with the golden files. The remaining tests pin down
 * the defaults, the sizes, the failure on a shortened body and both XML modes.
 */
#include "messages/http_messages/httprecords.h"

#include "tests/support/framework/messagegrouptest.h"

#include <gtest/gtest.h>

using namespace tolmarc::test;

namespace {

std::vector<QPeerCase> cases()
{
    QHttpGetConfigurationResponse res;
    res.configuration.interfaceAddr = QStringLiteral("127.0.0.1");
    res.configuration.port = 8443;
    // Only www stays false, so exchanging it with a neighbouring flag in the field list would
    // change the bytes.
    res.configuration.isEnabled = true;
    res.configuration.api = true;
    res.configuration.https = true;
    res.state1 = QStringLiteral("Listener: Cannot bind on port 8443");
    res.state2 = QStringLiteral("The address is protected");
    return {
        peerCase("set_configuration_new", QHttpSetConfigurationRequest {}),
        peerCase("get_configuration_res_new", QHttpGetConfigurationResponse {}),
        peerCase("get_configuration_res", res),
        peerCase("get_configuration_req", QHttpGetConfigurationRequest {}),
    };
}

} // namespace

TEST(HttpRecords, MatchTheGoldenVectorsOfTheIndependentEncoder)
{
    const std::vector<QPeerCase> all = cases();
    expectPeerAgrees(QStringLiteral("http_messages"), all);
    expectGoldenFiles(QStringLiteral("messages/http_messages/tests/golden"), all);
}

TEST(HttpRecords, DefaultsAndSizes)
{
    const QHttpSetConfigurationRequest set;
    EXPECT_EQ(set.configuration.port, 8080);
    EXPECT_FALSE(set.configuration.isEnabled || set.configuration.api || set.configuration.www
        || set.configuration.https);
    // A count 0, the port, then the four flag bytes.
    EXPECT_EQ(qIoToBinary(set).toHex(), QByteArray("00000000901f000000000000"));
    // The nested configuration takes 12 bytes without a length of its own, and each empty state
    // text adds a 4-byte count.
    EXPECT_EQ(qIoBinarySize(QHttpGetConfigurationResponse {}), 20);
    EXPECT_EQ(qIoBinarySize(QHttpGetConfigurationRequest {}), 0);
    EXPECT_EQ(qIoBinarySize(QHttpSetConfigurationResponse {}), 0);
}

TEST(HttpRecords, AConfigurationCutAfterIsEnabledFails)
{
    QHttpConfigurationInfo info;
    info.api = true;
    // Keeps the address count, the port and isEnabled, 9 of 12 bytes. The three missing flags must
    // make the read fail rather than fall back to their defaults.
    const QByteArray bytes = qIoToBinary(info).left(4 + 4 + 1);
    QHttpConfigurationInfo back;
    EXPECT_FALSE(qIoFromBinary(bytes, back));
}

TEST(HttpRecords, XmlForms)
{
    EXPECT_EQ(qIoToXml(QHttpGetConfigurationRequest {}),
        QStringLiteral("<HttpGetConfigurationRequest/>"));
    const QString ns = qIoToXml(QHttpSetConfigurationRequest {}, QIoXmlMode::Namespaced);
    EXPECT_TRUE(
        ns.startsWith(QStringLiteral("<http_messages:HttpSetConfigurationRequest xmlns:base=")));
    EXPECT_TRUE(
        ns.contains(QStringLiteral("<http_messages:configuration><http_messages:interfaceAddr/>"
                                   "<http_messages:port>8080</http_messages:port>")));
    // One declaration each for base, common and the group itself; the nested configuration must
    // not declare them again.
    EXPECT_EQ(ns.count(QStringLiteral("xmlns:")), 3);
    EXPECT_TRUE(
        ns.contains(QStringLiteral("<http_messages:isEnabled>false</http_messages:isEnabled>")));
}
