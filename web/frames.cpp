#include "web/frames.h"

namespace vorlap::web {

std::optional<FrameHeader> readFrameHeader(const std::uint8_t* data, std::size_t available) {
  if (available < 2) {
    return std::nullopt;
  }
  FrameHeader header;
  header.bits = data[0];
  header.masked = (data[1] & 0x80) != 0;
  const unsigned short7 = data[1] & 0x7F;
  const std::size_t extended = short7 == 126 ? 2 : short7 == 127 ? 8 : 0;
  header.size = 2 + extended + (header.masked ? 4 : 0);
  if (available < header.size) {
    return std::nullopt;
  }
  header.length = short7;
  if (extended > 0) {
    header.length = 0;
    for (std::size_t i = 0; i < extended; ++i) {
      header.length = (header.length << 8) | data[2 + i];
    }
  }
  if (header.masked) {
    for (std::size_t i = 0; i < 4; ++i) {
      header.mask[i] = data[2 + extended + i];
    }
  }
  return header;
}

void unmask(std::uint8_t* data, std::size_t length, const std::array<std::uint8_t, 4>& mask) {
  for (std::size_t i = 0; i < length; ++i) {
    data[i] ^= mask[i % 4];
  }
}

std::string serverFrame(int opcode, const std::uint8_t* payload, std::size_t length) {
  std::string frame;
  frame += static_cast<char>(0x80 | (opcode & 0x0F));
  frame += static_cast<char>(length);
  if (length > 0) {
    frame.append(reinterpret_cast<const char*>(payload), length);
  }
  return frame;
}

}  // namespace vorlap::web
