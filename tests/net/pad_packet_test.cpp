/*
 * Checks how five-byte pad datagrams are read: the analog decoding, the tests for a changed
 * payload, and the table that ties each plain button to a byte and a mask. Most tests run rows of
 * literal datagrams through the functions. The button table is checked twice, once for consistency
 * with itself and once against a separately written list of wire bits, because a table with two
 * swapped entries would still be consistent.
 */
#include "net/pad_packet.h"

#include <gtest/gtest.h>

#include <array>
#include <set>

namespace vorlap {
namespace {

using Bytes = std::array<std::uint8_t, kPacketSize>;

struct AnalogCase {
  Bytes datagram;
  int x;
  int y;
  bool stepped;
};

// In byte 1, bit 0 negates x, bit 1 negates y and bit 7 marks a stepped state; bytes 2 and 3 hold
// the magnitudes. For example, 0x81 has bits 7 and 0 set, so 10 and 20 decode to -10 and 20,
// stepped. The values reach from -255 to 255, more than a signed byte can hold.
TEST(PadPacket, DecodesSignAndMagnitude) {
  const AnalogCase cases[] = {
      {{'b', 0x00, 0, 0, 0}, 0, 0, false},
      {{'b', 0x00, 156, 0, 0}, 156, 0, false},
      {{'b', 0x01, 156, 0, 0}, -156, 0, false},
      {{'b', 0x02, 0, 156, 0}, 0, -156, false},
      {{'b', 0x03, 255, 255, 0}, -255, -255, false},
      {{'c', 0x81, 10, 20, 0}, -10, 20, true},
      // Bits 2 to 6 are not read, and byte 4 never is.
      {{'d', 0x7C, 3, 4, 0xFF}, 3, 4, false},
      {{'d', 0xFE, 3, 4, 0}, 3, -4, true},
  };
  for (const AnalogCase& c : cases) {
    const AnalogState state = decodeAnalog(c.datagram.data());
    EXPECT_EQ(state.x, c.x) << int(c.datagram[1]);
    EXPECT_EQ(state.y, c.y) << int(c.datagram[1]);
    EXPECT_EQ(state.stepped(), c.stepped) << int(c.datagram[1]);
  }
}

struct ChangeCase {
  const char* what;
  Bytes previous;
  Bytes current;
  bool buttonChanged;
  bool analogChanged;
};

// The button test compares bytes 1 to 4 and the analog test bytes 1 to 3; neither looks at the
// letter in byte 0. A first datagram of zeros therefore counts as no change against a zeroed
// previous copy.
TEST(PadPacket, ChangeTestsCompareTheirOwnBytes) {
  const ChangeCase cases[] = {
      {"identical", {'a', 1, 2, 3, 4}, {'a', 1, 2, 3, 4}, false, false},
      {"letter only", {0, 1, 2, 3, 4}, {'b', 1, 2, 3, 4}, false, false},
      {"byte 1", {'a', 1, 2, 3, 4}, {'a', 9, 2, 3, 4}, true, true},
      {"byte 2", {'a', 1, 2, 3, 4}, {'a', 1, 9, 3, 4}, true, true},
      {"byte 3", {'a', 1, 2, 3, 4}, {'a', 1, 2, 9, 4}, true, true},
      {"byte 4", {'a', 1, 2, 3, 4}, {'a', 1, 2, 3, 9}, true, false},
      {"all-zero against the zero start", {0, 0, 0, 0, 0}, {'b', 0, 0, 0, 0}, false, false},
      {"unread flag bits still count", {'b', 0, 0, 0, 0}, {'b', 0x40, 0, 0, 0}, true, true},
  };
  for (const ChangeCase& c : cases) {
    EXPECT_EQ(buttonPayloadChanged(c.current.data(), c.previous.data()), c.buttonChanged) << c.what;
    EXPECT_EQ(analogPayloadChanged(c.current.data(), c.previous.data()), c.analogChanged) << c.what;
  }
}

// Unlike the two payload tests above, this comparison includes the letter.
TEST(PadPacket, ShortSubsetComparesAllThreeBytes) {
  const std::uint8_t previous[kShortPacketSize] = {'a', 0x10, 0x00};
  const std::uint8_t sameBytes[kShortPacketSize] = {'a', 0x10, 0x00};
  const std::uint8_t otherLetter[kShortPacketSize] = {'b', 0x10, 0x00};
  const std::uint8_t otherByte2[kShortPacketSize] = {'a', 0x10, 0x01};
  EXPECT_FALSE(shortPacketChanged(sameBytes, previous));
  EXPECT_TRUE(shortPacketChanged(otherLetter, previous));
  EXPECT_TRUE(shortPacketChanged(otherByte2, previous));
}

TEST(PadPacket, EveryPlainButtonHasItsOwnBitAndCode) {
  std::set<int> codes;
  std::set<int> bits;
  for (const ButtonBit& bit : kPlainButtonBits) {
    codes.insert(bit.code);
    // Byte and mask are packed into one number that is unique for each pair, as a mask stays below
    // 256. Byte 2 with mask 0x80 gives 640.
    bits.insert(bit.byte * 256 + bit.mask);
    Bytes datagram{'a', 0, 0, 0, 0};
    datagram[bit.byte] = bit.mask;
    EXPECT_TRUE(bitSet(datagram.data(), bit)) << bit.code;
    // The reverse pattern sets every bit of the byte except the button's own, so a test reading a
    // neighbouring bit fails. The cast is needed because ~ works on a promoted int.
    datagram[bit.byte] = static_cast<std::uint8_t>(~bit.mask);
    EXPECT_FALSE(bitSet(datagram.data(), bit)) << bit.code;
  }
  EXPECT_EQ(codes.size(), std::size_t(kPlainButtonCount));
  EXPECT_EQ(bits.size(), std::size_t(kPlainButtonCount));
  // The set is sorted, so its ends are the smallest and the largest code.
  EXPECT_EQ(*codes.begin(), kUp);
  EXPECT_EQ(*codes.rbegin(), kR2);
  // Byte 2 bits 1 and 0 are not used.
  EXPECT_EQ(bits.count(2 * 256 + 0x02) + bits.count(2 * 256 + 0x01), 0u);
}

// The wire bits written out as the clients send them, not read from the table under test: a
// swapped pair in the table fails here.
TEST(PadPacket, EachButtonSitsOnItsWireBit) {
  struct Wire {
    int byte;
    std::uint8_t mask;
    int code;
  };
  const Wire wire[] = {
      {1, 0x80, 0},  {1, 0x40, 1},  {1, 0x20, 2},  {1, 0x10, 3},  {1, 0x08, 4},
      {1, 0x04, 5},  {1, 0x02, 6},  {1, 0x01, 7},  {2, 0x80, 8},  {2, 0x40, 9},
      {2, 0x20, 10}, {2, 0x10, 11}, {2, 0x08, 12}, {2, 0x04, 13},
  };
  for (const Wire& w : wire) {
    SCOPED_TRACE(w.code);
    Bytes datagram{'a', 0, 0, 0, 0};
    datagram[static_cast<std::size_t>(w.byte)] = w.mask;
    int held = -1;
    int count = 0;
    // The whole table is searched without stopping at the first hit, so a second entry on the same
    // bit shows up in the count. If no entry matches, held stays -1.
    for (const ButtonBit& bit : kPlainButtonBits) {
      if (bitSet(datagram.data(), bit)) {
        held = bit.code;
        ++count;
      }
    }
    EXPECT_EQ(count, 1);
    EXPECT_EQ(held, w.code);
  }
}

}  // namespace
}  // namespace vorlap
