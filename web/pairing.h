#pragma once
// The pairing code of the phone page: six digits, new at each start, that a page must show
// before its socket may play. The QR code in the window carries it in the page's address.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>

namespace vorlap::web {

constexpr std::size_t kPairingCodeLength = 6;

// Six decimal digits, uniform, from the system's random source (getrandom, /dev/urandom when
// that is missing); empty when neither answers.
std::string newPairingCode();

// Whether `given` (`length` bytes, not zero-terminated) is `code`, in a time that depends only
// on the code's length, never on how much of it a guess got right.
bool sameCode(const std::string& code, const char* given, std::size_t length);

// Counts wrong codes per address: the fifth in a row refuses the address for kRefusal. A
// right code forgives the ones before it. Not thread-safe; the server keeps it under its lock.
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

}  // namespace vorlap::web
