#include <gtest/gtest.h>
TEST(UserRights, Placeholder) { }
