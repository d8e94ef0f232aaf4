// The refill of a device list: a burst of requests refills once, from the
// event loop, and a later request again after the interval; a flush runs a
// pending refill at once.

#include "client/widgets/deviceselection.h"
#include "tests/support/waitfor.h"

#include <gtest/gtest.h>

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
