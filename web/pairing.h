#pragma once
// The pairing code of the phone page: six digits, new at each start, that a page must show
// before its socket may play. The QR code in the window carries it in the page's address.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace vorlap::web {

constexpr std::size_t kPairingCodeLength = 6;

// `size` bytes from the system's random source (system/random.h); false when it does not
// answer.
bool randomBytes(std::uint8_t* into, std::size_t size);

// Six decimal digits, uniform, from the system's random source (getrandom, /dev/urandom when
// that is missing); empty when neither answers.
std::string newPairingCode();

// Whether `given` (`length` bytes, not zero-terminated) is `code`, in a time that depends only
// on the code's length, never on how much of it a guess got right.
bool sameCode(const std::string& code, const char* given, std::size_t length);

// Counts wrong codes per address: the fifth in a row refuses the address for kRefusal. A
// right code forgives the ones before it. Not thread-safe; the server's one thread keeps it,
// in its PairingGate.
class WrongCodes {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  static constexpr int kAllowed = 5;
  static constexpr std::chrono::seconds kRefusal{60};

  explicit WrongCodes(Clock clock = std::chrono::steady_clock::now);

  // `address` in network byte order.
  bool refused(std::uint32_t address);
  // A wrong code from `address`; true when it is the one that refuses the address, which is
  // the moment to say so, once.
  bool wrong(std::uint32_t address);
  void right(std::uint32_t address);

 private:
  struct Tally {
    int wrong = 0;
    std::chrono::steady_clock::time_point last{};
    bool refusing = false;
  };
  // Forgets addresses whose refusal ran out and whose wrong codes are older than a refusal,
  // so that guesses from ever new addresses cannot grow the table without end.
  void prune(std::chrono::steady_clock::time_point now);

  Clock clock_;
  std::map<std::uint32_t, Tally> tallies_;
};

// The log's lines for refused addresses, at most one a second however many guess: the first
// refusal names its address; those that follow within its second are counted, and their
// count is one line once the second is over.
class RefusalLines {
 public:
  using Clock = WrongCodes::Clock;
  static constexpr std::chrono::seconds kInterval{1};

  explicit RefusalLines(Clock clock);
  // `address` was refused now: the line to log now, or empty when it is counted for later.
  std::string refused(std::uint32_t address);
  // When the line of the counted refusals is due; nullopt while none is counted.
  std::optional<std::chrono::steady_clock::time_point> due() const;
  // That line once it is due; empty before then, or when none is counted.
  std::string take();

 private:
  Clock clock_;
  std::optional<std::chrono::steady_clock::time_point> lastLine_;
  int counted_ = 0;
};

// The pairing code of a running server and the limits on guessing it. Each address is
// refused for a while after WrongCodes::kAllowed wrong codes. Over all addresses one code
// takes at most kWrongPerCode wrong codes: the one that reaches it draws a new code, and when
// those wrong codes all came within kPause, no code is taken until kPause after the first of
// them. So each code meets at most kWrongPerCode guesses, and guesses from any number of
// addresses count no faster than kWrongPerCode in kPause. Not thread-safe; the server's one
// thread keeps it.
class PairingGate {
 public:
  using Clock = WrongCodes::Clock;
  // A new code, or empty when none can be drawn (the old one then stays).
  using CodeSource = std::function<std::string()>;
  static constexpr int kWrongPerCode = 20;
  static constexpr std::chrono::minutes kPause{5};

  enum class Verdict { kPaired, kWrong, kAddressRefused, kPaused };
  struct Outcome {
    Verdict verdict = Verdict::kWrong;
    // What to log now, whole lines: a refused address, a new code ("pairing code: NNNNNN").
    std::string lines;
    bool codeReplaced = false;
    // This wrong code was the one that refuses the address from now on.
    bool addressRefused = false;
  };

  PairingGate(std::string code, CodeSource source, Clock clock = std::chrono::steady_clock::now);

  // A request for a socket from `address` (network byte order) with the code `given`.
  Outcome check(std::uint32_t address, std::string_view given);
  const std::string& code() const { return code_; }

  // When the line of counted refusals is due (RefusalLines), and that line.
  std::optional<std::chrono::steady_clock::time_point> due() const { return lines_.due(); }
  std::string dueLines() { return lines_.take(); }

 private:
  std::string code_;
  CodeSource source_;
  Clock clock_;
  WrongCodes perAddress_;
  RefusalLines lines_;
  int wrong_ = 0;
  std::chrono::steady_clock::time_point firstWrong_{};
  std::optional<std::chrono::steady_clock::time_point> pausedUntil_;
};

}  // namespace vorlap::web
