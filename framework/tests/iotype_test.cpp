/*
 * Declares a command and a message over small records, registers both with a QIoManager and
 * creates them by type and by name. Registration has to come first, since the manager creates from
 * what was registered.
 */
#include "framework/iotype.h"

#include <gtest/gtest.h>

namespace iotypetest {

struct QPingReq
{
    qint32 value = 7;
};
Q_IO_RECORD(QPingReq, "test_messages", Q_IO_FIELD(value))
struct QPingRes
{
};
Q_IO_EMPTY_RECORD(QPingRes, "test_messages")
struct QPingData
{
    QString text;
};
Q_IO_RECORD(QPingData, "test_messages", Q_IO_FIELD(text))

Q_IO_COMMAND(QPing, IfPing, "Ping ", QPingReq, QPingRes, "{11111111-2222-3333-4444-555555555555}")
Q_IO_MESSAGE(QPingMsg, IfPingMsg, "PingMsg", QPingData, "{11111111-2222-3333-4444-555555555556}")

Q_IO_DEFINE_TYPE(QPing)
Q_IO_DEFINE_TYPE(QPingMsg)

} // namespace iotypetest

using namespace iotypetest;

TEST(IoType, DeclaredTypesRegisterAndCreateByIdAndName)
{
    QIoManager registry;
    qIoRegisterType<QPing>(&registry);
    qIoRegisterType<QPingMsg>(&registry);

    QIfHolder<QPing> ping = qIoCreate<QPing>(&registry);
    ASSERT_TRUE(ping);
    // The holder owns the only reference; a higher count would keep the object alive after the
    // holder goes.
    EXPECT_EQ(ping->refCount(), 1);
    EXPECT_EQ(ping->typeName(), QStringLiteral("Ping "));
    EXPECT_EQ(ping->interfaceId(), IfPing::kId);
    EXPECT_EQ(ping->requestRecord().value, 7);

    QIfHolder<IfMsgBase> byName;
    // Names match exactly, including the trailing blank of "Ping ".
    EXPECT_FALSE(registry.createByName("Ping", byName.slot()));
    ASSERT_TRUE(registry.createByName("Ping ", byName.slot()));
    EXPECT_TRUE(byName->isCommand());
    // Releases the command before the holder's slot receives the next object.
    byName = nullptr;
    ASSERT_TRUE(registry.createByName("PingMsg", byName.slot()));
    EXPECT_FALSE(byName->isCommand());
    EXPECT_TRUE(qIfCast<IfPingMsg>(byName.get()) != nullptr);
    byName->release(); // the reference qIfCast handed out
}
