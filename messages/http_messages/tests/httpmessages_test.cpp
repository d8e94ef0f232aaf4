/*
 * Checks the HTTP settings group through its registered commands: names, ids and order against a
 * table, a refused repeat registration, and the defaults and sizes of freshly created commands.
 */
#include "messages/http_messages/httpmessages.h"

#include "tests/support/framework/messagegrouptest.h"

#include <gtest/gtest.h>

using namespace tolmarc::test;

namespace {

const std::vector<QGroupTypeRow> kTable = {
    {"HttpGetConfiguration", "{245F440A-F58D-4E50-A896-9A094EE66894}", true},
    {"HttpSetConfiguration", "{2F377B3A-200A-4497-8C3E-92017A2B732C}", true},
};

} // namespace

TEST(HttpMessages, RegistersTheTableInOrder)
{
    QRecordingIoManager registry;
    registerHttpMessages(&registry);
    expectRegisteredInOrder(registry, kTable);
    for (const QGroupTypeRow &row : kTable)
        expectTypeRoundTrips(registry, row);

    // The registry refuses the second registration of every type.
    const int count = registry.typeNames().size();
    registerHttpMessages(&registry);
    EXPECT_EQ(registry.typeNames().size(), count);
    // No expectation follows: this step passes when the call with a null registry simply returns.
    registerHttpMessages(nullptr);
}

TEST(HttpMessages, AFreshCommandCarriesTheDefaults)
{
    QIoManager registry;
    registerHttpMessages(&registry);
    QIfHolder<QHttpSetConfiguration> set = qIoCreate<QHttpSetConfiguration>(&registry);
    ASSERT_TRUE(set);
    EXPECT_EQ(set->requestRecord().configuration.port, 8080);
    // An empty address is a count of 4 bytes, then 4 for the port and 1 per flag; the response
    // further down adds two empty texts, 12 + 4 + 4 = 20.
    EXPECT_EQ(set->requestSize(), 12);
    EXPECT_EQ(set->responseSize(), 0);
    QIfHolder<QHttpGetConfiguration> get = qIoCreate<QHttpGetConfiguration>(&registry);
    ASSERT_TRUE(get);
    EXPECT_EQ(get->requestSize(), 0);
    EXPECT_EQ(get->responseSize(), 20);
}
