// A second group for IoGroup.TwoGroupsOfOneLengthInOneProgram, in a file of
// its own: the same includes, counter uses and number of types as the group
// of iogroup_test.cpp, so both groups' tables have the same length.
#include "framework/iotype.h"

#include "tests/support/framework/messagegrouptest.h"

#include <gtest/gtest.h>

struct QOtherGroupData
{
    QString text;
};
Q_IO_RECORD(QOtherGroupData, "test_messages", Q_IO_FIELD(text))

Q_IO_MESSAGE(QOtherGroupFirst, IfOtherGroupFirst, "OtherGroupFirst", QOtherGroupData,
    "{0B9D6D1E-6F1C-4C55-9E43-6A1F4E8B0011}")
Q_IO_COMMAND(QOtherGroupSecond, IfOtherGroupSecond, "OtherGroupSecond", QOtherGroupData,
    QOtherGroupData, "{0B9D6D1E-6F1C-4C55-9E43-6A1F4E8B0012}")
Q_IO_MESSAGE(QOtherGroupThird, IfOtherGroupThird, "OtherGroupThird", QOtherGroupData,
    "{0B9D6D1E-6F1C-4C55-9E43-6A1F4E8B0013}")

void registerOtherGroupTestMessages(IfIoManager *registry);

static_assert(__COUNTER__ >= 0, "");
Q_IO_DEFINE_MESSAGE(QOtherGroupFirst)
static_assert(__COUNTER__ >= 0, "");
static_assert(__COUNTER__ >= 0, "");
Q_IO_DEFINE_COMMAND(QOtherGroupSecond)
Q_IO_DEFINE_MESSAGE(QOtherGroupThird)
static_assert(__COUNTER__ >= 0, "");

Q_IO_DEFINE_GROUP(registerOtherGroupTestMessages)
