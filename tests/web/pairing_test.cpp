// The pairing code, the refusal of an address that guesses, and the limit over all addresses.

#include "web/pairing.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>

namespace vorlap::web {
namespace {

// Each search resumes one character past the last match's start, so overlapping matches count too:
// "aa" is in "aaa" twice.
int occurrencesOf(const std::string& text, const std::string& needle) {
  int count = 0;
  for (std::size_t at = text.find(needle); at != std::string::npos;
       at = text.find(needle, at + 1)) {
    ++count;
  }
  return count;
}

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
  // Besides a wrong last or first digit, the cases hold a prefix of the code and the code with a
  // digit more: the lengths must agree as well.
  const Case cases[] = {{"123456", true},   {"123457", false}, {"12345", false},
                        {"1234567", false}, {"", false},       {"023456", false}};
  for (const Case& c : cases) {
    EXPECT_EQ(sameCode("123456", c.given, std::strlen(c.given)), c.same) << c.given;
  }
}

TEST(WrongCodes, TheFifthRefusesTheAddressForAMinuteOnly) {
  // The clock is captured by reference, so adding to this variable moves the time that the counter
  // sees, without a wait.
  auto now = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
  WrongCodes codes([&now] { return now; });
  const std::uint32_t guesser = 0x0A000001;
  const std::uint32_t other = 0x0A000002;
  // Starting at 1, the loop gives one wrong code fewer than allowed, so the address is still on
  // the near side of the limit.
  for (int i = 1; i < WrongCodes::kAllowed; ++i) {
    EXPECT_FALSE(codes.wrong(guesser)) << i;
    EXPECT_FALSE(codes.refused(guesser)) << i;
  }
  // The result is true just for the call that starts the refusal, which lets a caller log it once;
  // refused() is what tells the state afterwards.
  EXPECT_TRUE(codes.wrong(guesser)) << "the fifth is the one to log";
  EXPECT_TRUE(codes.refused(guesser));
  EXPECT_FALSE(codes.wrong(guesser)) << "said once";
  EXPECT_FALSE(codes.refused(other));
  now += std::chrono::seconds(59);
  EXPECT_TRUE(codes.refused(guesser));
  // The refusal holds at 59 s and has ended at exactly 60 s.
  now += std::chrono::seconds(1);
  EXPECT_FALSE(codes.refused(guesser));
}

// Four wrong codes, a right one and four more make eight in all, yet no refusal: the right code
// sets the address's count back to nothing.
TEST(WrongCodes, ARightCodeForgivesTheWrongOnesBefore) {
  auto now = std::chrono::steady_clock::time_point{};
  WrongCodes codes([&now] { return now; });
  for (int i = 1; i < WrongCodes::kAllowed; ++i) {
    codes.wrong(7);
  }
  codes.right(7);
  for (int i = 1; i < WrongCodes::kAllowed; ++i) {
    EXPECT_FALSE(codes.wrong(7));
  }
  EXPECT_FALSE(codes.refused(7));
}

// Drives a gate whose clock and new codes the test controls: time stands still until now_ is
// moved, and the codes drawn are 100001, 100002 and so on.
class PairingGateTest : public ::testing::Test {
 protected:
  PairingGate::Outcome guess(std::uint32_t address, const std::string& code) {
    return gate_.check(address, code);
  }
  // Twenty wrong codes from four addresses, five each, at one instant.
  std::string twentyWrong() {
    std::string lines;
    for (std::uint32_t address = 1; address <= 4; ++address) {
      for (int i = 0; i < WrongCodes::kAllowed; ++i) {
        lines += guess(address, "000000").lines;
      }
    }
    return lines;
  }

  std::chrono::steady_clock::time_point now_{std::chrono::hours(1)};
  int drawn_ = 0;
  // Declared after now_ and drawn_, which its callbacks use, so both are initialised before the
  // gate could call them.
  PairingGate gate_{"314159", [this] { return std::to_string(100000 + ++drawn_); },
                    [this] { return now_; }};
};

TEST_F(PairingGateTest, TwentyWrongCodesInAllDrawANewCodeAndPause) {
  for (std::uint32_t address = 1; address <= 3; ++address) {
    for (int i = 0; i < WrongCodes::kAllowed; ++i) {
      EXPECT_FALSE(guess(address, "000000").codeReplaced);
    }
  }
  // Fifteen wrong codes came before; these four make nineteen, so the next guess is the one that
  // replaces the code.
  for (int i = 1; i < WrongCodes::kAllowed; ++i) {
    guess(4, "000000");
  }
  const PairingGate::Outcome twentieth = guess(4, "000000");
  EXPECT_TRUE(twentieth.codeReplaced);
  EXPECT_EQ(gate_.code(), "100001");
  EXPECT_NE(twentieth.lines.find("pairing code: 100001\n"), std::string::npos) << twentieth.lines;
  // No code is taken, not even the new one, until five minutes after the first wrong one.
  EXPECT_EQ(guess(9, "100001").verdict, PairingGate::Verdict::kPaused);
  now_ += PairingGate::kPause - std::chrono::seconds(1);
  EXPECT_EQ(guess(9, "100001").verdict, PairingGate::Verdict::kPaused);
  now_ += std::chrono::seconds(1);
  // Once the pause is over the old code is judged again and is plain wrong, while the new one
  // pairs.
  EXPECT_EQ(guess(9, "314159").verdict, PairingGate::Verdict::kWrong);
  EXPECT_EQ(guess(9, "100001").verdict, PairingGate::Verdict::kPaired);
}

// Each guess comes from another address, so no address reaches its own limit. At 16 s apart the
// twentieth comes 19 * 16 = 304 s after the first, past the five minutes, so the code is replaced
// but nothing is paused.
TEST_F(PairingGateTest, WrongCodesSpreadOverMoreThanThePauseOnlyDrawANewCode) {
  for (int i = 0; i < PairingGate::kWrongPerCode; ++i) {
    guess(static_cast<std::uint32_t>(i), "000000");
    now_ += std::chrono::seconds(16);
  }
  EXPECT_EQ(gate_.code(), "100001");
  EXPECT_EQ(guess(99, "100001").verdict, PairingGate::Verdict::kPaired);
}

TEST_F(PairingGateTest, EachAddressIsStillRefusedAfterFiveAndARightCodeForgives) {
  for (int i = 1; i < WrongCodes::kAllowed; ++i) {
    guess(1, "000000");
  }
  EXPECT_EQ(guess(1, "314159").verdict, PairingGate::Verdict::kPaired);
  // Five new wrong codes are needed, as the pairing wiped the first four. The nine in all stay
  // below twenty, so the code is still 314159 for the other address.
  for (int i = 0; i < WrongCodes::kAllowed; ++i) {
    guess(1, "000000");
  }
  // An address that is refused is turned away before its code counts, even when the code is right.
  EXPECT_EQ(guess(1, "314159").verdict, PairingGate::Verdict::kAddressRefused);
  EXPECT_EQ(guess(2, "314159").verdict, PairingGate::Verdict::kPaired);
}

// However many addresses are refused, the log gets at most one line a second about them.
TEST_F(PairingGateTest, RefusalLinesFoldToOneASecond) {
  const std::string lines = twentyWrong();
  // Four addresses reach their limit at one instant: the first gets its line at once and the other
  // three wait to be told together.
  EXPECT_EQ(occurrencesOf(lines, "wrong pairing codes and is refused for 60 s"), 1) << lines;
  // The address is kept in network byte order, so on a little-endian machine the number 1 reads as
  // 1.0.0.0.
  EXPECT_NE(lines.find("web: 1.0.0.0 gave 5 wrong"), std::string::npos) << lines;
  ASSERT_TRUE(gate_.due());
  // Asking too early returns nothing and keeps what waits; the call a second later returns the
  // line and leaves nothing due.
  EXPECT_EQ(gate_.dueLines(), "") << "not before its second";
  now_ += std::chrono::seconds(1);
  EXPECT_EQ(gate_.dueLines(),
            "web: 3 more addresses gave 5 wrong pairing codes and are refused for 60 s\n");
  EXPECT_FALSE(gate_.due());
}

}  // namespace
}  // namespace vorlap::web
