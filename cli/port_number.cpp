/*
 * Reads a port digit by digit, giving up at the first character or value that rules it out.
 */
#include "cli/port_number.h"

namespace vorlap::cli {

std::optional<std::uint16_t> parsePort(std::string_view text) {
  constexpr unsigned long kHighest = 65535;
  if (text.empty()) {
    return std::nullopt;
  }
  unsigned long port = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') {
      return std::nullopt;
    }
    port = port * 10 + static_cast<unsigned long>(c - '0');
    // Tested after each digit, so a long input cannot overflow and wrap into range.
    if (port > kHighest) {
      return std::nullopt;
    }
  }
  if (port == 0) {
    return std::nullopt;
  }
  return static_cast<std::uint16_t>(port);
}

}  // namespace vorlap::cli
