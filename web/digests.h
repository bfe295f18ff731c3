#pragma once
// The two hashes of FIPS 180-4 the phone page's server uses: SHA-1 for the WebSocket
// upgrade's accept value only (no secret passes through it), SHA-256 for the paired phones'
// device tokens, which are kept only as their hash.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace vorlap::web {

std::array<std::uint8_t, 20> sha1(std::string_view message);
std::array<std::uint8_t, 32> sha256(std::string_view message);

// Lower-case hexadecimal digits of `size` bytes.
std::string hexDigits(const std::uint8_t* bytes, std::size_t size);

}  // namespace vorlap::web
