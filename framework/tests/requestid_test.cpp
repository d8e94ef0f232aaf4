#include "framework/requestid.h"

#include <QSet>
#include <QUuid>

#include <gtest/gtest.h>

#include <thread>

// Ids are random UUIDs in RFC 4122 byte order and never repeat, across the
// refills of a thread's pool and between threads.
TEST(RequestId, RandomUuidsWithoutRepeats)
{
    auto draw = [](int n) {
        QList<QByteArray> ids;
        for (int i = 0; i < n; ++i)
            ids << qCmdFreshRequestId();
        return ids;
    };
    QList<QByteArray> other;
    std::thread thread([&] { other = draw(300); });
    const QList<QByteArray> own = draw(1000);
    thread.join();

    QSet<QByteArray> seen;
    for (const QByteArray &id : own + other) {
        ASSERT_EQ(id.size(), 16);
        const QUuid uuid = QUuid::fromRfc4122(id);
        EXPECT_EQ(uuid.version(), QUuid::Random) << id.toHex().constData();
        EXPECT_EQ(uuid.variant(), QUuid::DCE) << id.toHex().constData();
        EXPECT_FALSE(seen.contains(id)) << id.toHex().constData();
        seen.insert(id);
    }
}
