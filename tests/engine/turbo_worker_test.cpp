// The turbo worker of a running slot: pulses while a face button is held, nothing otherwise,
// and a stop that ends a pulse under way with its key up.

#include "tests/engine/engine_fixture.h"

namespace vorlap::testing {
namespace {

TEST_F(EngineTest, PulsesAHeldButtonUntilItIsReleased) {
  counters_.rate[1].store(4);
  ASSERT_TRUE(start());
  hooks_.flags.press(1);
  // The armed release, then pulses of down and up.
  ASSERT_TRUE(hooks_.waitForKeys(7));
  hooks_.flags.release(1);
  stop();
  ASSERT_TRUE(threadsEnded());
  const std::vector<TurboKey> keys = hooks_.keys();
  ASSERT_GE(keys.size(), 7u);
  EXPECT_EQ(keys[0], (TurboKey{1, false}));
  for (std::size_t i = 1; i + 1 < keys.size(); i += 2) {
    EXPECT_EQ(keys[i], (TurboKey{1, true})) << i;
    EXPECT_EQ(keys[i + 1], (TurboKey{1, false})) << i;
  }
  EXPECT_EQ(keys.size() % 2, 1u) << "every pulse ends with its key up";
}

TEST_F(EngineTest, AButtonHeldAtRateZeroIsNotPulsed) {
  ASSERT_TRUE(start());
  hooks_.flags.press(2);
  counters_.rate[3].store(4);
  hooks_.flags.press(3);
  ASSERT_TRUE(hooks_.waitForKeys(3));
  stop();
  for (const TurboKey& key : hooks_.keys()) {
    EXPECT_EQ(key.face, 3);
  }
}

}  // namespace
}  // namespace vorlap::testing
