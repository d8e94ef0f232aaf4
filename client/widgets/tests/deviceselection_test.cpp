// The refill of a device list: a burst of requests refills once, from the
// event loop, and a later request again after the interval; a flush runs a
// pending refill at once. The lists share one pace while requests keep
// coming, and a list whose requests stop refills without waiting for it.

#include "client/widgets/deviceselection.h"
#include "tests/support/waitfor.h"

#include <QElapsedTimer>

#include <vector>

#include <gtest/gtest.h>

namespace {

// A refill's own cost: the GUI thread busy for the given time.
void busyFor(int ms)
{
    QElapsedTimer busy;
    busy.start();
    while (busy.elapsed() < ms) { }
}

} // namespace

TEST(DeviceListRefill, ABurstRefillsOnceAndALaterRequestAgainAfterTheInterval)
{
    int refills = 0;
    QDeviceListRefill refill([&] { ++refills; });
    for (int i = 0; i < 1000; ++i)
        refill.request();
    EXPECT_EQ(refills, 0) << "never inside the notice itself";
    EXPECT_TRUE(refill.isPending());
    ASSERT_TRUE(tolmarc::test::waitFor([&] { return refills == 1; }));
    EXPECT_FALSE(refill.isPending());
    refill.request();
    refill.request();
    EXPECT_TRUE(refill.isPending());
    ASSERT_TRUE(tolmarc::test::waitFor([&] { return refills == 2; }));
    refill.request();
    refill.flush();
    EXPECT_EQ(refills, 3);
    EXPECT_FALSE(refill.isPending());
    refill.flush();
    EXPECT_EQ(refills, 3) << "nothing pending, nothing run";
}

TEST(DeviceListRefill, ListsShareOnePaceAndAListWhoseRequestsStopRefillsWithoutIt)
{
    constexpr int kCost = 250; // paces every list 1 s after it
    QElapsedTimer clock;
    clock.start();
    qint64 slowEnd = -1;
    std::vector<qint64> fastStarts;
    QDeviceListRefill slow([&] {
        busyFor(kCost);
        slowEnd = clock.elapsed();
    });
    QDeviceListRefill fast([&] { fastStarts.push_back(clock.elapsed()); });

    // While its requests keep coming, the other list waits for the pace
    // that the slow refill set, though it never refilled itself.
    slow.request();
    slow.flush();
    ASSERT_GE(slowEnd, 0);
    ASSERT_TRUE(tolmarc::test::waitFor([&] {
        fast.request();
        return !fastStarts.empty();
    }));
    EXPECT_GE(fastStarts[0] - slowEnd, 4 * kCost - 5);

    // One request and no more: the refill follows the quiet spell, not the
    // pace of the slow list's second refill.
    slow.request();
    slow.flush();
    const qint64 asked = clock.elapsed();
    fast.request();
    ASSERT_TRUE(tolmarc::test::waitFor([&] { return fastStarts.size() == 2; }));
    EXPECT_GE(fastStarts[1] - asked, QDeviceListRefill::kQuietMs - 5);
    EXPECT_LT(fastStarts[1] - slowEnd, 4 * kCost - 200) << "waited for the pace";
}
