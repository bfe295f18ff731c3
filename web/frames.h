#pragma once
// The WebSocket frame format as the phone page's server reads a page's frames and writes its
// own: the header, the mask, and the small unmasked frames a server sends.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace vorlap::web {

struct FrameHeader {
  int bits = 0;  // the first byte: FIN, the reserved bits, the opcode
  bool masked = false;
  std::uint64_t length = 0;
  std::array<std::uint8_t, 4> mask{};
  std::size_t size = 0;  // the header's own bytes, before the payload
};

// The header at the start of `available` bytes; nullopt while it has not all arrived.
std::optional<FrameHeader> readFrameHeader(const std::uint8_t* data, std::size_t available);

// Undoes the mask on `length` payload bytes, in place.
void unmask(std::uint8_t* data, std::size_t length, const std::array<std::uint8_t, 4>& mask);

// A final, unmasked frame with `opcode` and at most 125 bytes of payload, as a server sends.
std::string serverFrame(int opcode, const std::uint8_t* payload, std::size_t length);

}  // namespace vorlap::web
