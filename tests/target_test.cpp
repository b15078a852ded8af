// The build's target: a cross-built test program really runs as the machine it was built for.
#include <gtest/gtest.h>

#include <climits>

TEST(Target, AddressesHaveTheExpectedWidth)
{
    EXPECT_EQ(sizeof(void*) * CHAR_BIT, static_cast<std::size_t>(SEEKER_EXPECT_POINTER_BITS));
}
