// The macOS power assertion over the IOKit stand-in, which keeps a table of
// what the program asked of the power manager.
#include <AppleStandins/PowerAssertions.h>

#include <gtest/gtest.h>

#include "power/mac/PowerAssertion.h"

namespace {

TEST(PowerAssertionTest, PreventsIdleSleepUntilReleased) {
  const int released = standin::powerAssertionsReleased();
  PowerAssertion assertion;
  ASSERT_TRUE(assertion.acquire());
  const std::vector<standin::PowerAssertionRecord> held = standin::heldPowerAssertions();
  ASSERT_EQ(held.size(), 1u);
  EXPECT_EQ(held[0].type, "PreventUserIdleSystemSleep");
  EXPECT_EQ(held[0].level, 255u);
  EXPECT_EQ(held[0].name, "Writing firmware into the device");

  assertion.release();
  EXPECT_TRUE(standin::heldPowerAssertions().empty());
  assertion.release();  // nothing left: the power manager is not asked again
  EXPECT_EQ(standin::powerAssertionsReleased(), released + 1);
}

TEST(PowerAssertionTest, LetGoWhenDestroyed) {
  {
    PowerAssertion assertion;
    ASSERT_TRUE(assertion.acquire());
    EXPECT_EQ(standin::heldPowerAssertions().size(), 1u);
  }
  EXPECT_TRUE(standin::heldPowerAssertions().empty());
}

TEST(PowerAssertionTest, ARefusedAssertionGrantsNothingAndReleasesNothing) {
  const int released = standin::powerAssertionsReleased();
  standin::refusePowerAssertions(true);
  {
    PowerAssertion assertion;
    EXPECT_FALSE(assertion.acquire());
    assertion.release();
  }
  standin::refusePowerAssertions(false);
  EXPECT_TRUE(standin::heldPowerAssertions().empty());
  EXPECT_EQ(standin::powerAssertionsReleased(), released);
}

}  // namespace
