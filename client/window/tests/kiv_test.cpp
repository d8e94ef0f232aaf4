#include "client/window/kiv.h"
#include "tests/support/client/window/kivfixture.h"

#include <gtest/gtest.h>

TEST(Kiv, Builds)
{
    tolmarc::test::KivFixture fixture;
    EXPECT_NE(fixture.shell().plugins(), nullptr);
}
