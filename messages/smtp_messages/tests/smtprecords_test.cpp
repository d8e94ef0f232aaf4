/*
 * Checks the mail records without a registry, by encoding them and reading them back directly. One
 * list of sample records feeds both the peer encoder and the stored golden files, so the two
 * comparisons cover the same cases. The remaining tests pin defaults and sizes, damage a binary
 * body at computed offsets, and check namespaces and field order in XML.
 */
#include "messages/smtp_messages/smtprecords.h"

#include "tests/support/framework/messagegrouptest.h"

#include <gtest/gtest.h>

using namespace tolmarc::test;

namespace {

// Builds the samples by value, each under the name that identifies its case. A changed value or
// name here has to be matched by the golden data.
std::vector<QPeerCase> cases()
{
    QSmtpMailInfo twoAttachments;
    twoAttachments.smtpAttachement
        = {QByteArray::fromHex("ffd8ff"), QByteArray::fromHex("0102030405")};

    QSmtpSetConfigurationReq set;
    // A reference into the request, so the assignments below fill the record that is encoded.
    QSmtpConfigurationInfo &c = set.smtpConfiguration;
    c.host = QStringLiteral("mail.example");
    c.port = 587;
    c.userName = QStringLiteral("u");
    c.password = QStringLiteral("p\u00e4ss");
    c.connectionType = QStringLiteral("TLS");
    c.senderMailAddress = QStringLiteral("a@x");
    c.senderName = QStringLiteral("A");
    c.recipientMailAddress = QStringLiteral("b@x");
    c.recipientName = QStringLiteral("B");
    c.retryCount = 0;
    c.timer1 = 2;
    c.timer2 = 3;
    // A negative value checks that the sign of a qint32 survives.
    c.timer3 = -1;

    QSmtpSetSchedulerMailReq scheduler;
    scheduler.taskId = QStringLiteral("task.001");
    scheduler.actionId = QStringLiteral("smtp.002");
    scheduler.smtpMail.smtpServerPort = 25;
    scheduler.smtpMail.smtpMessageSubject = QStringLiteral("Alarm %dvr%");
    // The text already contains an entity, so its ampersand must be escaped again for the reader
    // to get back the same characters.
    scheduler.smtpMail.smtpMessageText = QStringLiteral("<b>&amp;</b>");
    // A list with one empty attachment is not an empty list: it is written as a count of 1 and a
    // length of 0, 8 bytes instead of 4.
    scheduler.smtpMail.smtpAttachement = {QByteArray()};
    scheduler.smtpMail.smtpType = 7;

    QSmtpGetSchedulerMailReq get;
    get.taskId = QStringLiteral("t");
    get.actionId = QStringLiteral("a");

    return {
        peerCase("configuration_new", QSmtpGetConfigurationRes {}),
        peerCase("mail_new", QSmtpMailInfo {}),
        peerCase("mail_two_attachments", twoAttachments),
        peerCase("set_configuration", set),
        peerCase("scheduler_mail", scheduler),
        peerCase("get_scheduler_mail", get),
        peerCase("get_configuration_req", QSmtpGetConfigurationReq {}),
    };
}

} // namespace

TEST(SmtpRecords, MatchTheGoldenVectorsOfTheIndependentEncoder)
{
    const std::vector<QPeerCase> all = cases();
    expectPeerAgrees(QStringLiteral("smtp_messages"), all);
    expectGoldenFiles(QStringLiteral("messages/smtp_messages/tests/golden"), all);
}

TEST(SmtpRecords, DefaultsAndSizes)
{
    const QSmtpConfigurationInfo c;
    EXPECT_EQ(c.port, 25);
    EXPECT_EQ(c.connectionType, QStringLiteral("TCP"));
    EXPECT_EQ(c.retryCount, 5);
    EXPECT_EQ(c.timer1, 1);
    EXPECT_EQ(c.timer2, 30);
    EXPECT_EQ(c.timer3, 60);
    EXPECT_TRUE(c.host.isEmpty() && c.userName.isEmpty() && c.password.isEmpty());
    EXPECT_EQ(qIoBinarySize(c), 52 + 2 * 3);

    const QSmtpMailInfo m;
    EXPECT_EQ(m.smtpServerPort, 0);
    EXPECT_EQ(m.smtpType, 0);
    EXPECT_EQ(qIoBinarySize(m), 48);

    QSmtpMailInfo two;
    two.smtpAttachement = {QByteArray(3, 'a'), QByteArray(5, 'b')};
    // Each attachment takes a 4-byte length and its raw bytes, so 4 + 3 and 4 + 5; unlike text,
    // the bytes are not doubled.
    EXPECT_EQ(qIoBinarySize(two), 48 + 7 + 9);
    const QString xml = qIoToXml(two);
    // In XML the bytes appear as hex: 'a' is 61 and 'b' is 62.
    EXPECT_TRUE(xml.contains(QStringLiteral(
        "<smtpAttachement><item>616161</item><item>6262626262</item></smtpAttachement>")));

    EXPECT_EQ(qIoBinarySize(QSmtpGetSchedulerMailReq {}), 8);
    EXPECT_EQ(qIoBinarySize(QSmtpSetSchedulerMailReq {}), 8 + 48);
    EXPECT_EQ(qIoBinarySize(QSmtpGetConfigurationReq {}), 0);
}

TEST(SmtpRecords, AttachmentCountsAndLengthsPastTheEndFail)
{
    QSmtpMailInfo one;
    one.smtpAttachement = {QByteArray("abc")};
    const QByteArray bytes = qIoToBinary(one);
    // The attachment list starts after the nine strings and the port.
    const int listAt = 4 * 9 + 4;

    struct Row
    {
        const char *what;
        QByteArray bytes;
    };
    QByteArray moreItems = bytes;
    // Numbers are little-endian, so the first byte alone turns the count from 1 into 2. Only the
    // four zero bytes of smtpType follow the real item; taken as a second length, they would leave
    // nothing for smtpType.
    moreItems[listAt] = 2;
    QByteArray longItem = bytes;
    // The item now claims 9 bytes where 7 remain, its own 3 and the 4 of smtpType.
    longItem[listAt + 4] = 9;
    const Row rows[] = {{"count above the items", moreItems}, {"length past the end", longItem}};
    for (const Row &row : rows) {
        QSmtpMailInfo back;
        EXPECT_FALSE(qIoFromBinary(row.bytes, back)) << row.what;
    }
    // The unchanged bytes must read back, which ties the failures above to the altered byte.
    QSmtpMailInfo back;
    EXPECT_TRUE(qIoFromBinary(bytes, back));
    EXPECT_TRUE(qIoEqual(back, one));
}

TEST(SmtpRecords, NestedRecordsCarryNoDeclarations)
{
    QSmtpSendMailReq req;
    req.smtpMail.smtpPassword = QStringLiteral("x");
    const QString ns = qIoToXml(req, QIoXmlMode::Namespaced);
    EXPECT_TRUE(ns.startsWith(QStringLiteral("<smtp_messages:SmtpSendMailReq xmlns:base=")));
    EXPECT_TRUE(
        ns.contains(QStringLiteral("<smtp_messages:smtpMail><smtp_messages:smtpServerAddress/>")));
    // The record nested in smtpMail uses the prefix declared on the root and must not declare it
    // again.
    EXPECT_EQ(ns.count(QStringLiteral("xmlns:smtp_messages=")), 1);

    EXPECT_EQ(qIoToXml(QSmtpGetConfigurationReq {}), QStringLiteral("<SmtpGetConfigurationReq/>"));
    const QString emptyNs = qIoToXml(QSmtpGetConfigurationReq {}, QIoXmlMode::Namespaced);
    EXPECT_TRUE(
        emptyNs.startsWith(QStringLiteral("<smtp_messages:SmtpGetConfigurationReq xmlns:base=")));
    EXPECT_TRUE(emptyNs.endsWith(QStringLiteral("/>")));
}

TEST(SmtpRecords, MisorderedFieldsFail)
{
    QString text = qIoToXml(QSmtpGetSchedulerMailReq {});
    // Both elements are still present and well formed; their order alone makes the read fail.
    text.replace(QStringLiteral("<taskId/><actionId/>"), QStringLiteral("<actionId/><taskId/>"));
    QSmtpGetSchedulerMailReq back;
    EXPECT_FALSE(qIoFromXml(text, back));
}
