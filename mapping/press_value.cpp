/*
 * Turns one press-table line into a 32-bit value: blanks are trimmed, then the text is tried as a
 * key name, and only then as a sign, a prefix and digits. Malformed text gives nullopt, while a
 * number out of range is clamped.
 */
#include "mapping/press_value.h"

#include <cctype>
#include <limits>

#include "mapping/key_names.h"

namespace vorlap {

namespace {

bool isBlank(char c) {
  // Through unsigned char, since std::isspace is undefined for a negative char other than EOF.
  return std::isspace(static_cast<unsigned char>(c)) != 0;
}

// The digit's value in `base` (10 or 16), or -1 when it is none.
int digitValue(char c, int base) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  const int lower = std::tolower(static_cast<unsigned char>(c));
  if (base == 16 && lower >= 'a' && lower <= 'f') {
    return lower - 'a' + 10;
  }
  return -1;
}

}  // namespace

std::optional<std::int32_t> pressValue(std::string_view text) {
  while (!text.empty() && isBlank(text.front())) {
    text.remove_prefix(1);
  }
  while (!text.empty() && isBlank(text.back())) {
    text.remove_suffix(1);
  }
  if (const std::optional<std::int32_t> named = keyValue(text)) {
    return named;
  }
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  int base = 10;
  // A bare "0x" stays decimal and fails at its x.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  // Catches a blank line and a lone sign, which would otherwise pass the loop untouched and come
  // out as 0.
  if (text.empty()) {
    return std::nullopt;
  }
  // Past the limit the digits still have to be digits, but the value no longer grows.
  constexpr std::int64_t kLimit = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
  std::int64_t magnitude = 0;
  for (const char c : text) {
    const int digit = digitValue(c, base);
    if (digit < 0) {
      return std::nullopt;
    }
    // Checked before multiplying, so the magnitude stays below 2^35 however long the text is.
    if (magnitude < kLimit) {
      magnitude = magnitude * base + digit;
    }
  }
  const std::int64_t value = negative ? -magnitude : magnitude;
  if (value > std::numeric_limits<std::int32_t>::max()) {
    return std::numeric_limits<std::int32_t>::max();
  }
  if (value < std::numeric_limits<std::int32_t>::min()) {
    return std::numeric_limits<std::int32_t>::min();
  }
  return static_cast<std::int32_t>(value);
}

}  // namespace vorlap
