#pragma once
// A port number as a user types it on a command line: the one reading of --web=PORT and of
// vorlap-pad's --port, so that the error line and what is served agree.

#include <cstdint>
#include <optional>
#include <string_view>

namespace vorlap::cli {

// Why a text is no port, for the error line that follows the text as given.
inline constexpr const char* kNotAPort = "not a port number from 1 to 65535";

// Decimal digits only, making 1 to 65535; leading zeros count for nothing ("080" is port 80,
// never octal). nullopt for anything else: empty, a sign, blanks, 0, 65536 and more.
std::optional<std::uint16_t> parsePort(std::string_view text);

}  // namespace vorlap::cli
