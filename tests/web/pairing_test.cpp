// The pairing code and the refusal of an address that guesses.

#include "web/pairing.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>

namespace vorlap::web {
namespace {

TEST(PairingCode, IsSixDigitsAndNewEachTime) {
  std::set<std::string> seen;
  for (int i = 0; i < 20; ++i) {
    const std::string code = newPairingCode();
    ASSERT_EQ(code.size(), kPairingCodeLength) << code;
    EXPECT_EQ(code.find_first_not_of("0123456789"), std::string::npos) << code;
    seen.insert(code);
  }
  // Twenty draws of a million codes all but never repeat; a fixed or clock-seeded code would.
  EXPECT_GE(seen.size(), 19u);
}

TEST(PairingCode, OnlyTheWholeCodeMatches) {
  struct Case {
    const char* given;
    bool same;
  };
  // The short and long codes share every digit they can with the right one, so they catch a
  // comparison that ignores the length.
  const Case cases[] = {{"123456", true},   {"123457", false}, {"12345", false},
                        {"1234567", false}, {"", false},       {"023456", false}};
  for (const Case& c : cases) {
    EXPECT_EQ(sameCode("123456", c.given, std::strlen(c.given)), c.same) << c.given;
  }
}

TEST(WrongCodes, TheFifthRefusesTheAddressForAMinuteOnly) {
  // The lambda holds a reference to now, so adding to the variable moves the clock without
  // sleeping.
  auto now = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
  WrongCodes codes([&now] { return now; });
  const std::uint32_t guesser = 0x0A000001;
  const std::uint32_t other = 0x0A000002;
  // Runs kAllowed - 1 times, leaving the next wrong code to reach the limit.
  for (int i = 1; i < WrongCodes::kAllowed; ++i) {
    EXPECT_FALSE(codes.wrong(guesser)) << i;
    EXPECT_FALSE(codes.refused(guesser)) << i;
  }
  EXPECT_TRUE(codes.wrong(guesser)) << "the fifth is the one to log";
  EXPECT_TRUE(codes.refused(guesser));
  EXPECT_FALSE(codes.wrong(guesser)) << "said once";
  EXPECT_FALSE(codes.refused(other));
  now += std::chrono::seconds(59);
  EXPECT_TRUE(codes.refused(guesser));
  // Now exactly 60 s have passed, and the refusal no longer holds at that instant.
  now += std::chrono::seconds(1);
  EXPECT_FALSE(codes.refused(guesser));
}

TEST(WrongCodes, ARightCodeForgivesTheWrongOnesBefore) {
  auto now = std::chrono::steady_clock::time_point{};
  WrongCodes codes([&now] { return now; });
  for (int i = 1; i < WrongCodes::kAllowed; ++i) {
    codes.wrong(7);
  }
  codes.right(7);
  // Had right() not cleared the count, the first wrong code here would reach the limit and return
  // true.
  for (int i = 1; i < WrongCodes::kAllowed; ++i) {
    EXPECT_FALSE(codes.wrong(7));
  }
  EXPECT_FALSE(codes.refused(7));
}

}  // namespace
}  // namespace vorlap::web
