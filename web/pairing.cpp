#include "web/pairing.h"

#include <cstdio>
#include <cstdlib>

#include "net/transport.h"
#include "system/random.h"

namespace vorlap::web {

namespace {

constexpr std::uint32_t kCodes = 1000000;
// The largest multiple of kCodes that fits 32 bits: draws at or above it are drawn again,
// so every code is equally likely.
constexpr std::uint32_t kFairLimit = (0xFFFFFFFFu / kCodes) * kCodes;
constexpr std::size_t kTablePrune = 256;

}  // namespace

bool randomBytes(std::uint8_t* into, std::size_t size) {
  for (std::size_t i = 0; i < size; i += sizeof(std::uint32_t)) {
    std::uint32_t word = 0;
    if (!systemRandomWord(&word)) {
      return false;
    }
    for (std::size_t b = 0; b < sizeof word && i + b < size; ++b) {
      into[i + b] = static_cast<std::uint8_t>(word >> (8 * b));
    }
  }
  return true;
}

std::string newPairingCode() {
  std::uint32_t word = 0;
  do {
    if (!systemRandomWord(&word)) {
      return {};
    }
  } while (word >= kFairLimit);
  char text[kPairingCodeLength + 1];
  std::snprintf(text, sizeof text, "%06u", word % kCodes);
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

RefusalLines::RefusalLines(Clock clock) : clock_(std::move(clock)) {}

std::string RefusalLines::refused(std::uint32_t address) {
  const auto now = clock_();
  if (lastLine_ && now - *lastLine_ < kInterval) {
    ++counted_;
    return {};
  }
  lastLine_ = now;
  return "web: " + net::dottedQuad(address) + " gave " + std::to_string(WrongCodes::kAllowed) +
         " wrong pairing codes and is refused for 60 s\n";
}

std::optional<std::chrono::steady_clock::time_point> RefusalLines::due() const {
  if (counted_ == 0 || !lastLine_) {
    return std::nullopt;
  }
  return *lastLine_ + kInterval;
}

std::string RefusalLines::take() {
  const auto when = due();
  const auto now = clock_();
  if (!when || now < *when) {
    return {};
  }
  const std::string line = "web: " + std::to_string(counted_) +
                           (counted_ == 1 ? " more address gave " : " more addresses gave ") +
                           std::to_string(WrongCodes::kAllowed) + " wrong pairing codes and " +
                           (counted_ == 1 ? "is" : "are") + " refused for 60 s\n";
  counted_ = 0;
  lastLine_ = now;
  return line;
}

PairingGate::PairingGate(std::string code, CodeSource source, Clock clock)
    : code_(std::move(code)),
      source_(std::move(source)),
      clock_(clock),
      perAddress_(clock),
      lines_(clock) {}

PairingGate::Outcome PairingGate::check(std::uint32_t address, std::string_view given) {
  Outcome outcome;
  const auto now = clock_();
  if (pausedUntil_ && now < *pausedUntil_) {
    outcome.verdict = Verdict::kPaused;
    return outcome;
  }
  pausedUntil_.reset();
  if (perAddress_.refused(address)) {
    outcome.verdict = Verdict::kAddressRefused;
    return outcome;
  }
  if (sameCode(code_, given.data(), given.size())) {
    perAddress_.right(address);
    outcome.verdict = Verdict::kPaired;
    return outcome;
  }
  outcome.verdict = Verdict::kWrong;
  if (perAddress_.wrong(address)) {
    outcome.addressRefused = true;
    outcome.lines = lines_.refused(address);
  }
  if (wrong_++ == 0) {
    firstWrong_ = now;
  }
  if (wrong_ < kWrongPerCode) {
    return outcome;
  }
  wrong_ = 0;
  const bool paused = now - firstWrong_ < kPause;
  if (paused) {
    pausedUntil_ = firstWrong_ + kPause;
  }
  const std::string fresh = source_ ? source_() : std::string();
  outcome.lines += "web: " + std::to_string(kWrongPerCode) + " wrong pairing codes in all";
  if (fresh.empty()) {
    outcome.lines += "; the system's random source does not answer, so the code stays";
  } else {
    code_ = fresh;
    outcome.codeReplaced = true;
    outcome.lines += ": a new code is drawn";
  }
  if (paused) {
    const auto seconds = std::chrono::ceil<std::chrono::seconds>(*pausedUntil_ - now).count();
    outcome.lines += ", and no code is taken for " + std::to_string(seconds) + " s";
  }
  outcome.lines += "\n";
  if (outcome.codeReplaced) {
    outcome.lines += "pairing code: " + code_ + "\n";
  }
  return outcome;
}

}  // namespace vorlap::web
