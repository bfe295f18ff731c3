// Scan code to keycode tables built from keyboard maps of known shape, without a server.

#include <gtest/gtest.h>

#include <vector>

#include "platform/x11/scan_codes.h"
#include "tests/support/x_test_support.h"

namespace vorlap::x11 {
namespace {

constexpr int kMin = 8;
constexpr int kMax = 255;
constexpr int kPer = 2;

// A map with the US keys of every scan code at scan code + `offset`.
std::vector<KeySym> usMap(int offset) {
  std::vector<KeySym> map((kMax - kMin + 1) * kPer, NoSymbol);
  for (int scanCode = 1; scanCode < 0x59; ++scanCode) {
    const int keycode = scanCode + offset;
    if (keycode >= kMin && keycode <= kMax) {
      map[(keycode - kMin) * kPer] = usKeysymOfScanCode(static_cast<std::uint16_t>(scanCode));
    }
  }
  return map;
}

TEST(ScanCodes, UsualKeycodesMapEveryScanCodeByPosition) {
  std::vector<KeySym> map = usMap(8);
  // A French layout moves letters but not the keys that sit alike on every layout; the
  // position still decides, as on Windows.
  map[(0x11 + 8 - kMin) * kPer] = XK_z;
  const KeycodeTable table = buildKeycodeTable(kMin, kMax, kPer, map.data());
  struct Case {
    std::uint16_t scanCode;
    int keycode;
  };
  for (const Case& c :
       {Case{0x11, 25}, Case{0x01, 9}, Case{0x2A, 50}, Case{0x36, 62}, Case{0x58, 96},
        Case{0x70, 120}, Case{247, 255}, Case{248, 0}, Case{0, 0}}) {
    EXPECT_EQ(table[c.scanCode], c.keycode) << "scan code 0x" << std::hex << c.scanCode;
  }
}

TEST(ScanCodes, OtherKeycodesMapByTheUsKeySymbol) {
  const std::vector<KeySym> map = usMap(20);
  const KeycodeTable table = buildKeycodeTable(kMin, kMax, kPer, map.data());
  for (std::uint16_t scanCode : {0x11, 0x1F, 0x2A, 0x39, 0x33}) {
    EXPECT_EQ(table[scanCode], scanCode + 20) << "scan code 0x" << std::hex << scanCode;
  }
  // No US key for 0x54, and nothing beyond the table.
  EXPECT_EQ(table[0x54], 0);
  EXPECT_EQ(table[0x70], 0);
}

TEST(ScanCodes, ShiftedSymbolsAreFoundWhereNoKeyCarriesThemUnshifted) {
  std::vector<KeySym> map = usMap(20);
  // 'w' only on the second level of keycode 200.
  map[(0x11 + 20 - kMin) * kPer] = NoSymbol;
  map[(200 - kMin) * kPer + 1] = XK_w;
  EXPECT_EQ(buildKeycodeTable(kMin, kMax, kPer, map.data())[0x11], 200);
}

// The keys sent after the E0 prefix sit at no keycode that follows from their code: they are
// found by their symbols on either kind of map, apart from the keys of the same codes.
TEST(ScanCodes, ExtendedKeysMapByTheirSymbolsApartFromThePlainCodes) {
  for (const int offset : {8, 20}) {
    SCOPED_TRACE(offset);
    std::vector<KeySym> map = usMap(offset);
    map[(150 - kMin) * kPer] = XK_Up;
    map[(151 - kMin) * kPer] = XK_Control_R;
    map[(152 - kMin) * kPer] = XK_KP_Enter;
    map[(200 - kMin) * kPer + 1] = XK_Home;
    const KeycodeTable table = buildKeycodeTable(kMin, kMax, kPer, map.data());
    struct Case {
      std::uint16_t scanCode;
      int keycode;
    };
    for (const Case& c :
         {Case{0xE048, 150}, Case{0x48, 0x48 + offset}, Case{0xE01D, 151},
          Case{0x1D, 0x1D + offset}, Case{0xE01C, 152}, Case{0x1C, 0x1C + offset},
          Case{0xE047, 200}, Case{0xE052, 0}, Case{0xE000, 0}, Case{0xE0FF, 0}, Case{0x148, 0},
          Case{0xE148, 0}, Case{0xFFFF, 0}, Case{0x11, 0x11 + offset}}) {
      EXPECT_EQ(keycodeOf(table, c.scanCode), c.keycode)
          << "scan code 0x" << std::hex << c.scanCode;
    }
  }
  EXPECT_EQ(usKeysymOfScanCode(0xE048), XK_Up);
  EXPECT_EQ(usKeysymOfScanCode(0x48), XK_KP_8);
  EXPECT_EQ(usKeysymOfScanCode(0xE0FF), NoSymbol);
}

TEST(ScanCodes, UnusableMapsGiveNoKeys) {
  const std::vector<KeySym> map = usMap(8);
  for (const KeycodeTable& table :
       {buildKeycodeTable(kMin, kMax, kPer, nullptr), buildKeycodeTable(kMin, kMax, 0, map.data()),
        buildKeycodeTable(kMax, kMin, kPer, map.data()),
        buildKeycodeTable(kMin, 300, kPer, map.data())}) {
    for (std::uint8_t keycode : table) {
      EXPECT_EQ(keycode, 0);
    }
  }
}

}  // namespace
}  // namespace vorlap::x11
