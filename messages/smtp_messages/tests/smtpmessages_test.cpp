/*
 * Checks the mail group's command types through a registry: their order and ids, their round
 * trips, and what a newly created command holds. The first test uses a recording registry and
 * compares it with the table, while the second creates commands from a plain one, which must be
 * filled before qIoCreate can find a type.
 */
#include "messages/smtp_messages/smtpmessages.h"

#include "tests/support/framework/messagegrouptest.h"

#include <gtest/gtest.h>

using namespace tolmarc::test;

namespace {

const std::vector<QGroupTypeRow> kTable = {
    {"SmtpGetConfiguration", "{E15BB949-F2EA-41FE-A57C-072B37FB45A9}", true},
    {"SmtpSetConfiguration", "{8027A855-96DD-4F1F-BC94-FE01E6454316}", true},
    {"SmtpSendMail", "{D64DBB40-7222-4C51-9C16-3D57B3D14CBE}", true},
    {"SmtpSetSchedulerMail", "{83A9A0D6-3D67-4DB1-839B-945B81410653}", true},
    {"SmtpGetSchedulerMail", "{80D4DC88-181A-409A-9BAE-3F262F52BE2B}", true},
};

} // namespace

TEST(SmtpMessages, RegistersTheTableInOrder)
{
    QRecordingIoManager registry;
    registerSmtpMessages(&registry);
    expectRegisteredInOrder(registry, kTable);
    for (const QGroupTypeRow &row : kTable)
        expectTypeRoundTrips(registry, row);

    // The registry refuses the second registration of every type.
    const int count = registry.typeNames().size();
    registerSmtpMessages(&registry);
    EXPECT_EQ(registry.typeNames().size(), count);
    registerSmtpMessages(nullptr);
}

TEST(SmtpMessages, AFreshCommandCarriesTheDefaults)
{
    QIoManager registry;
    registerSmtpMessages(&registry);
    QIfHolder<QSmtpGetConfiguration> get = qIoCreate<QSmtpGetConfiguration>(&registry);
    ASSERT_TRUE(get);
    EXPECT_EQ(get->requestSize(), 0);
    EXPECT_EQ(get->responseRecord().smtpConfiguration.connectionType, QStringLiteral("TCP"));
    // Eight strings and five qint32 values take 13 * 4 = 52 bytes, and the default "TCP" adds 3 *
    // 2.
    EXPECT_EQ(get->responseSize(), 58);
    QIfHolder<QSmtpSendMail> send = qIoCreate<QSmtpSendMail>(&registry);
    ASSERT_TRUE(send);
    // Nine empty strings, the port, the attachment count and the type take 12 * 4 bytes.
    EXPECT_EQ(send->requestSize(), 48);
}
