/*
 * Builds the bytes of one WebSocket frame in memory: the opcode byte, the length, the optional
 * mask key and the payload.
 */
#include "tests/support/websocket_frames.h"

namespace vorlap::testing {

std::vector<std::uint8_t> pageFrame(int opcode, const std::vector<std::uint8_t>& payload,
                                    const std::array<std::uint8_t, 4>& key, bool masked,
                                    bool final) {
  // A final text frame (opcode 1) starts with 0x81. The opcode is not checked, so it must fit in
  // four bits.
  std::vector<std::uint8_t> frame{static_cast<std::uint8_t>((final ? 0x80 : 0) | opcode)};
  const std::uint8_t maskBit = masked ? 0x80 : 0;
  const std::size_t size = payload.size();
  // Up to 125 the length sits in this byte. A masked payload of 300 gives 0xFE, 0x01, 0x2C; from
  // 65536 on, eight bytes follow.
  if (size < 126) {
    frame.push_back(static_cast<std::uint8_t>(maskBit | size));
  } else if (size <= 0xFFFF) {
    frame.insert(frame.end(),
                 {static_cast<std::uint8_t>(maskBit | 126), static_cast<std::uint8_t>(size >> 8),
                  static_cast<std::uint8_t>(size & 0xFF)});
  } else {
    frame.push_back(static_cast<std::uint8_t>(maskBit | 127));
    for (int shift = 56; shift >= 0; shift -= 8) {
      frame.push_back(
          static_cast<std::uint8_t>((static_cast<std::uint64_t>(size) >> shift) & 0xFF));
    }
  }
  if (masked) {
    frame.insert(frame.end(), key.begin(), key.end());
  }
  for (std::size_t i = 0; i < size; ++i) {
    // The key repeats every four bytes, so byte 5 is combined with key[1].
    frame.push_back(masked ? payload[i] ^ key[i % 4] : payload[i]);
  }
  return frame;
}

}  // namespace vorlap::testing
