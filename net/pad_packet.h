#pragma once
// The wire format shared by all three programs: five-byte state snapshots sent by the
// hand-held clients over UDP.

#include <cstddef>
#include <cstdint>

namespace vorlap {

constexpr std::size_t kPacketSize = 5;

// Type letters in byte 0. Any other letter is ignored.
enum PacketType : std::uint8_t {
  kButtonPacket = 'a',
  kCirclePadPacket = 'b',
  kCStickPacket = 'c',
  kPointerMotionPacket = 'd',
  kDisconnectPacket = 'z',
};

// Logical button codes, the numbers under which buttons are pressed and released.
enum LogicalButton : int {
  kUp = 0,
  kDown = 1,
  kLeft = 2,
  kRight = 3,
  kY = 4,
  kB = 5,
  kX = 6,
  kA = 7,
  kL1 = 8,
  kR1 = 9,
  kSelect = 10,
  kStart = 11,
  kL2 = 12,
  kR2 = 13,
  kPress1 = 100,
  kPress8 = 107,
};

constexpr int kPlainButtonCount = 14;

// The names of the logical buttons, as the README and the windows write them: "Up" to "R2"
// for codes 0 to 13, "Press1" to "Press8" for 100 to 107; nullptr for any other code.
inline const char* buttonName(int code) {
  static constexpr const char* kPlain[kPlainButtonCount] = {
      "Up", "Down", "Left", "Right", "Y", "B", "X", "A", "L1", "R1", "SELECT", "START", "L2", "R2"};
  static constexpr const char* kPress[] = {"Press1", "Press2", "Press3", "Press4",
                                           "Press5", "Press6", "Press7", "Press8"};
  if (code >= 0 && code < kPlainButtonCount) {
    return kPlain[code];
  }
  return code >= kPress1 && code <= kPress8 ? kPress[code - kPress1] : nullptr;
}

struct ButtonBit {
  std::uint8_t byte;
  std::uint8_t mask;
  int code;
};

// The plain buttons in wire order: byte 1 bit 7 first, down to byte 2 bit 2.
inline constexpr ButtonBit kPlainButtonBits[kPlainButtonCount] = {
    {1, 0x80, kUp},     {1, 0x40, kDown},  {1, 0x20, kLeft}, {1, 0x10, kRight}, {1, 0x08, kY},
    {1, 0x04, kB},      {1, 0x02, kX},     {1, 0x01, kA},    {2, 0x80, kL1},    {2, 0x40, kR1},
    {2, 0x20, kSelect}, {2, 0x10, kStart}, {2, 0x08, kL2},   {2, 0x04, kR2},
};

// Byte 3 carries Press1 (bit 7) to Press8 (bit 0); byte 4 the direction layer.
constexpr std::size_t kPressByte = 3;
constexpr std::size_t kLayerByte = 4;

inline bool bitSet(const std::uint8_t* datagram, const ButtonBit& bit) {
  return (datagram[bit.byte] & bit.mask) != 0;
}

// A set of buttons as the bits of a button datagram: byte[n] is datagram byte n for bytes 1
// (the directions and face buttons), 2 (shoulders and menu buttons) and 3 (Press1 to Press8);
// byte[0] stays 0. The unused bits 1 and 0 of byte 2 are never in a set.
struct ButtonBits {
  std::uint8_t byte[4] = {};

  // The buttons held in a button datagram (bytes 1 to 3 are read).
  static ButtonBits of(const std::uint8_t* datagram) {
    ButtonBits bits;
    bits.byte[1] = datagram[1];
    bits.byte[2] = static_cast<std::uint8_t>(datagram[2] & 0xFC);
    bits.byte[3] = datagram[kPressByte];
    return bits;
  }
  bool has(const ButtonBit& bit) const { return (byte[bit.byte] & bit.mask) != 0; }
  // Press1 (k = 0) to Press8 (k = 7).
  bool hasPress(int k) const { return (byte[kPressByte] & (0x80 >> k)) != 0; }
  void add(const ButtonBit& bit) {
    byte[bit.byte] = static_cast<std::uint8_t>(byte[bit.byte] | bit.mask);
  }
  ButtonBits& operator|=(const ButtonBits& other) {
    for (int i = 1; i < 4; ++i) {
      byte[i] = static_cast<std::uint8_t>(byte[i] | other.byte[i]);
    }
    return *this;
  }
  // The buttons of this set that `other` lacks.
  ButtonBits without(const ButtonBits& other) const {
    ButtonBits rest;
    for (int i = 1; i < 4; ++i) {
      rest.byte[i] = static_cast<std::uint8_t>(byte[i] & ~other.byte[i]);
    }
    return rest;
  }
  bool empty() const { return (byte[1] | byte[2] | byte[3]) == 0; }
  int count() const {
    int n = 0;
    for (int i = 1; i < 4; ++i) {
      for (unsigned bits = byte[i]; bits != 0; bits &= bits - 1) {
        ++n;
      }
    }
    return n;
  }
};

// Analog layout shared by circle-pad, c-stick and pointer-motion datagrams: sign flags in
// byte 1, magnitudes in bytes 2 and 3.
struct AnalogState {
  int x;
  int y;
  std::uint8_t flags;
  bool stepped() const { return (flags & 0x80) != 0; }
};

constexpr std::uint8_t kNegativeX = 0x01;
constexpr std::uint8_t kNegativeY = 0x02;
constexpr std::uint8_t kSteppedResponse = 0x80;

inline AnalogState decodeAnalog(const std::uint8_t* datagram) {
  const std::uint8_t flags = datagram[1];
  const int x = (flags & kNegativeX) ? -int(datagram[2]) : int(datagram[2]);
  const int y = (flags & kNegativeY) ? -int(datagram[3]) : int(datagram[3]);
  return {x, y, flags};
}

// Change tests: a datagram is acted on only when its payload differs from the last one of
// the same kind. Buttons compare bytes 1 to 4, analog kinds bytes 1 to 3.
inline bool payloadDiffers(const std::uint8_t* cur, const std::uint8_t* prev, std::size_t first,
                           std::size_t last) {
  for (std::size_t i = first; i <= last; ++i) {
    if (cur[i] != prev[i]) {
      return true;
    }
  }
  return false;
}

inline bool buttonPayloadChanged(const std::uint8_t* cur, const std::uint8_t* prev) {
  return payloadDiffers(cur, prev, 1, 4);
}

inline bool analogPayloadChanged(const std::uint8_t* cur, const std::uint8_t* prev) {
  return payloadDiffers(cur, prev, 1, 3);
}

// The keyboard-only programs read an older three-byte subset and compare all three bytes,
// the type letter included.
constexpr std::size_t kShortPacketSize = 3;

inline bool shortPacketChanged(const std::uint8_t* cur, const std::uint8_t* prev) {
  return payloadDiffers(cur, prev, 0, kShortPacketSize - 1);
}

}  // namespace vorlap
