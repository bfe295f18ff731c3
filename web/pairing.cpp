// rand_s is declared only with this, before the C library's headers.
#define _CRT_RAND_S
#include "web/pairing.h"

#include <cstdio>
#include <cstdlib>

#ifdef __linux__
#include <sys/random.h>
#endif

namespace vorlap::web {

namespace {

constexpr std::uint32_t kCodes = 1000000;
// The largest multiple of kCodes that fits 32 bits: draws at or above it are drawn again,
// so every code is equally likely.
constexpr std::uint32_t kFairLimit = (0xFFFFFFFFu / kCodes) * kCodes;
constexpr std::size_t kTablePrune = 256;

// On Linux a getrandom that returns an error or too few bytes falls through to /dev/urandom, so
// false means that neither source delivered a word.
bool randomWord(std::uint32_t* word) {
#ifdef _WIN32
  unsigned int value = 0;
  if (rand_s(&value) != 0) {
    return false;
  }
  *word = value;
  return true;
#else
#ifdef __linux__
  if (getrandom(word, sizeof *word, 0) == static_cast<ssize_t>(sizeof *word)) {
    return true;
  }
#endif
  std::FILE* source = std::fopen("/dev/urandom", "rb");
  if (source == nullptr) {
    return false;
  }
  const bool read = std::fread(word, sizeof *word, 1, source) == 1;
  std::fclose(source);
  return read;
#endif
}

}  // namespace

// kFairLimit works out at 4294 x 1000000 = 4294000000, so fewer than 1 draw in 4000 is repeated.
// The remainder is padded to six digits: a word of 4000000042 gives "000042".
std::string newPairingCode() {
  std::uint32_t word = 0;
  do {
    if (!randomWord(&word)) {
      return {};
    }
  } while (word >= kFairLimit);
  char text[kPairingCodeLength + 1];
  std::snprintf(text, sizeof text, "%06u", static_cast<unsigned>(word % kCodes));
  return text;
}

bool sameCode(const std::string& code, const char* given, std::size_t length) {
  // A length mismatch sets a bit that the later ORs cannot clear, and bytes past the end of a
  // short guess are compared as 0 instead of being read.
  unsigned difference = code.size() == length ? 0u : 1u;
  for (std::size_t i = 0; i < code.size(); ++i) {
    const unsigned char guess = i < length ? static_cast<unsigned char>(given[i]) : 0;
    difference |= static_cast<unsigned char>(code[i]) ^ guess;
  }
  return difference == 0;
}

WrongCodes::WrongCodes(Clock clock) : clock_(std::move(clock)) {}

bool WrongCodes::refused(std::uint32_t address) {
  const auto found = tallies_.find(address);
  if (found == tallies_.end() || !found->second.refusing) {
    return false;
  }
  if (clock_() - found->second.last < kRefusal) {
    return true;
  }
  // Dropping the whole tally makes the count start again from zero once the 60 seconds have
  // passed.
  tallies_.erase(found);
  return false;
}

bool WrongCodes::wrong(std::uint32_t address) {
  const auto now = clock_();
  if (tallies_.size() >= kTablePrune) {
    prune(now);
  }
  Tally& tally = tallies_[address];
  // Codes sent while the address is refused change neither the count nor last, so they do not
  // lengthen the refusal, which runs from the fifth wrong code.
  if (tally.refusing) {
    return false;
  }
  tally.last = now;
  tally.refusing = ++tally.wrong >= kAllowed;
  return tally.refusing;
}

void WrongCodes::right(std::uint32_t address) {
  tallies_.erase(address);
}

void WrongCodes::prune(std::chrono::steady_clock::time_point now) {
  for (auto it = tallies_.begin(); it != tallies_.end();) {
    it = now - it->second.last >= kRefusal ? tallies_.erase(it) : std::next(it);
  }
}

}  // namespace vorlap::web
