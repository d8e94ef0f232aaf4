/*
 * Checks the registration of the report commands against a table of names and ids, and the state
 * of commands newly created from a registry. The first test runs registerReportMessages on a
 * recording registry and compares order, round trips and repeated registration. The second creates
 * three commands through a plain registry and looks at their default values and binary sizes.
 */
#include "messages/report_messages/reportmessages.h"

#include "tests/support/framework/messagegrouptest.h"

#include <gtest/gtest.h>

using namespace tolmarc::test;

namespace {

// Rows stand in registration order, since the first test compares the recorded registrations with
// this table one after the other. A new report command needs its row at the matching place.
const std::vector<QGroupTypeRow> kTable = {
    {"ReportCreate", "{1B25A8E2-D353-481F-8653-0A277BCBF81F}", true},
    {"ReportQuery", "{4EB433BB-72B4-4892-B9CD-B36CC08E0619}", true},
    {"ReportGetInfo", "{FB8B624F-8298-431A-BDE0-EE6CCC5E1D96}", true},
    {"ReportSetInfo", "{22E8FB13-B7CC-4DD2-BDFE-6304EE0FE329}", true},
    {"ReportGetStatus", "{83ABF07C-E55A-4C73-AB2E-D2ABFBD1B2CE}", true},
    {"ReportGetConfig", "{A6BDBFC0-59B1-4ED8-971B-70EFBF46FC2E}", true},
    {"ReportGetDvrNames", "{4CEA59EF-96C9-4406-B9B4-071A1CB1D5DA}", true},
    {"ReportUpdateData", "{F46F0340-CDBC-44A5-9E00-5417E07F4CCD}", true},
};

} // namespace

TEST(ReportMessages, RegistersTheTableInOrder)
{
    QRecordingIoManager registry;
    registerReportMessages(&registry);
    expectRegisteredInOrder(registry, kTable);
    for (const QGroupTypeRow &row : kTable)
        expectTypeRoundTrips(registry, row);

    // The registry refuses the second registration of every type.
    const int count = registry.typeNames().size();
    registerReportMessages(&registry);
    EXPECT_EQ(registry.typeNames().size(), count);
    // Nothing can be asserted after a null registry; the test needs this call to return without a
    // crash.
    registerReportMessages(nullptr);
}

TEST(ReportMessages, AFreshCommandCarriesTheDefaults)
{
    QIoManager registry;
    registerReportMessages(&registry);
    QIfHolder<QReportCreate> create = qIoCreate<QReportCreate>(&registry);
    ASSERT_TRUE(create);
    EXPECT_EQ(create->requestRecord().columnsCount, 5);
    QIfHolder<QReportQuery> query = qIoCreate<QReportQuery>(&registry);
    ASSERT_TRUE(query);
    // The sum is 4 + 12 + 12 + 4 for id, dates and column, 4 for the flags, and 4 each for two
    // empty strings and two empty lists.
    EXPECT_EQ(query->requestSize(), 52);
    QIfHolder<QReportUpdateData> update = qIoCreate<QReportUpdateData>(&registry);
    ASSERT_TRUE(update);
    EXPECT_EQ(update->requestSize() + update->responseSize(), 0);
}
