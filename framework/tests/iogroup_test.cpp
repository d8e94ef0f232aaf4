// A group defined by its Q_IO_DEFINE_* lines: the registration function
// registers exactly the lines' types, in the order of the lines (not of the
// declarations), with each type's own id and name, and skips the counter
// values that other code in the file took.
#include "framework/iotype.h"

#include "tests/support/framework/messagegrouptest.h"

#include <gtest/gtest.h>

struct QGroupTestData
{
    qint32 value = 3;
};
Q_IO_RECORD(QGroupTestData, "test_messages", Q_IO_FIELD(value))

Q_IO_COMMAND(QGroupTestFirst, IfGroupTestFirst, "GroupTestFirst", QGroupTestData, QGroupTestData,
    "{0B9D6D1E-6F1C-4C55-9E43-6A1F4E8B0001}")
Q_IO_MESSAGE(QGroupTestSecond, IfGroupTestSecond, "GroupTestSecond ", QGroupTestData,
    "{0B9D6D1E-6F1C-4C55-9E43-6A1F4E8B0002}")
Q_IO_COMMAND(QGroupTestThird, IfGroupTestThird, "GroupTestThird", QGroupTestData, QGroupTestData,
    "{0B9D6D1E-6F1C-4C55-9E43-6A1F4E8B0003}")

void registerGroupTestMessages(IfIoManager *registry);

// Counter values taken before, between and after the lines.
static_assert(__COUNTER__ >= 0, "");
Q_IO_DEFINE_COMMAND(QGroupTestThird)
static_assert(__COUNTER__ >= 0, "");
static_assert(__COUNTER__ >= 0, "");
Q_IO_DEFINE_MESSAGE(QGroupTestSecond)
Q_IO_DEFINE_COMMAND(QGroupTestFirst)
static_assert(__COUNTER__ >= 0, "");

Q_IO_DEFINE_GROUP(registerGroupTestMessages)

using namespace tolmarc::test;

TEST(IoGroup, RegistersTheLinesInTheirOrder)
{
    const std::vector<QGroupTypeRow> table = {
        {"GroupTestThird", "{0B9D6D1E-6F1C-4C55-9E43-6A1F4E8B0003}", true},
        {"GroupTestSecond ", "{0B9D6D1E-6F1C-4C55-9E43-6A1F4E8B0002}", false},
        {"GroupTestFirst", "{0B9D6D1E-6F1C-4C55-9E43-6A1F4E8B0001}", true},
    };
    QRecordingIoManager registry;
    registerGroupTestMessages(&registry);
    expectRegisteredInOrder(registry, table);
    for (const QGroupTypeRow &row : table)
        expectTypeRoundTrips(registry, row);

    QIfHolder<QGroupTestSecond> second = qIoCreate<QGroupTestSecond>(&registry);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->typeName(), QStringLiteral("GroupTestSecond "));
    EXPECT_EQ(second->dataRecord().value, 3);

    registerGroupTestMessages(nullptr);
}

void registerOtherGroupTestMessages(IfIoManager *registry); // iogroupother.cpp

// Two groups of the same length in one program each register their own types.
TEST(IoGroup, TwoGroupsOfOneLengthInOneProgram)
{
    QRecordingIoManager registry;
    registerGroupTestMessages(&registry);
    registerOtherGroupTestMessages(&registry);
    expectRegisteredInOrder(registry,
        {
            {"GroupTestThird", "{0B9D6D1E-6F1C-4C55-9E43-6A1F4E8B0003}", true},
            {"GroupTestSecond ", "{0B9D6D1E-6F1C-4C55-9E43-6A1F4E8B0002}", false},
            {"GroupTestFirst", "{0B9D6D1E-6F1C-4C55-9E43-6A1F4E8B0001}", true},
            {"OtherGroupFirst", "{0B9D6D1E-6F1C-4C55-9E43-6A1F4E8B0011}", false},
            {"OtherGroupSecond", "{0B9D6D1E-6F1C-4C55-9E43-6A1F4E8B0012}", true},
            {"OtherGroupThird", "{0B9D6D1E-6F1C-4C55-9E43-6A1F4E8B0013}", false},
        });
}
