// The key names of the press tables: one table both ways, the value parser of a press line,
// and what each press-table entry is called.

#include "mapping/key_names.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <set>
#include <string>

#include "mapping/press_tables.h"
#include "mapping/press_value.h"
#include "mapping/routing.h"

namespace vorlap {
namespace {

// Checks the key-name table in both directions, then the parser that turns the text of a press
// line into a number, then the description of each press-table entry. The first test walks the
// whole table, so a new name is covered without being listed here; the later ones compare against
// fixed values, which catches a name tied to the wrong key. The parser accepts the table's names
// as well as numbers, so the two must agree on every name.
std::string upper(const char* name) {
  std::string text = name;
  for (char& c : text) {
    // std::toupper is undefined for negative values other than EOF, which a plain char can hold,
    // hence the cast to unsigned char first.
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return text;
}

TEST(KeyNames, EveryNameMapsToItsValueAndBackInAnyCase) {
  std::set<std::string> names;
  std::set<std::int32_t> values;
  for (std::size_t i = 0; i < keyNameCount(); ++i) {
    const KeyName& key = keyNames()[i];
    SCOPED_TRACE(key.name);
    // insert() reports false in second when the element was already there, so a duplicate fails
    // here. A value with two names could not map back to both.
    EXPECT_TRUE(names.insert(key.name).second) << "named twice";
    EXPECT_TRUE(values.insert(key.value).second) << "value named twice";
    EXPECT_LE(std::strlen(key.name), kLongestKeyName);
    EXPECT_EQ(keyValue(key.name), key.value);
    EXPECT_EQ(keyValue(upper(key.name)), key.value);
    ASSERT_NE(keyName(key.value), nullptr);
    EXPECT_STREQ(keyName(key.value), key.name);
    // A line holding the name reads as the name, never as a number.
    EXPECT_EQ(pressValue(key.name), key.value);
  }
  // This begins with the valid name "space", so a lookup that matched only the start would wrongly
  // accept it.
  EXPECT_EQ(keyValue("spacebar"), std::nullopt);
  EXPECT_EQ(keyValue(""), std::nullopt);
  EXPECT_EQ(keyName(0), nullptr);
  EXPECT_EQ(keyName(4464), nullptr);
}

TEST(KeyNames, EveryDefaultKeyHasAName) {
  for (int player = 0; player < 2; ++player) {
    for (int index = 0; index < kPlainButtonCount; ++index) {
      EXPECT_NE(keyName(kDefaultKeys[player][index]), nullptr)
          << "player " << player + 1 << " entry " << index;
    }
  }
}

// Extended keys carry 0xE0 in the high byte, which separates them from their twins: "enter" is
// 0x1C and "kpent" 0xE01C, "slash" 0x35 and "kp/" 0xE035. The decimal 57416 for "up" is 0xE048.
// Mouse codes start at 1000, above the one-byte scan codes and below the extended ones.
TEST(KeyNames, TheSetCoversTheKeysOfAKeyboardAndTheMouseCodes) {
  const struct {
    const char* name;
    std::int32_t value;
  } cases[] = {
      {"a", 0x1E},      {"z", 0x2C},      {"digit1", 0x02},  {"digit0", 0x0B},  {"f1", 0x3B},
      {"f10", 0x44},    {"f11", 0x57},    {"f12", 0x58},     {"space", 0x39},   {"enter", 0x1C},
      {"esc", 0x01},    {"tab", 0x0F},    {"bksp", 0x0E},    {"caps", 0x3A},    {"lshift", 0x2A},
      {"rshift", 0x36}, {"lctrl", 0x1D},  {"rctrl", 0xE01D}, {"lalt", 0x38},    {"ralt", 0xE038},
      {"up", 57416},    {"down", 0xE050}, {"left", 0xE04B},  {"right", 0xE04D}, {"home", 0xE047},
      {"end", 0xE04F},  {"pgup", 0xE049}, {"pgdn", 0xE051},  {"ins", 0xE052},   {"del", 0xE053},
      {"kp0", 0x52},    {"kp9", 0x49},    {"kp+", 0x4E},     {"kp-", 0x4A},     {"kp*", 0x37},
      {"kp/", 0xE035},  {"kp.", 0x53},    {"kpent", 0xE01C}, {"minus", 0x0C},   {"equal", 0x0D},
      {"comma", 0x33},  {"period", 0x34}, {"slash", 0x35},   {"semi", 0x27},    {"quote", 0x28},
      {"grave", 0x29},  {"lbrack", 0x1A}, {"rbrack", 0x1B},  {"bslash", 0x2B},  {"lmb", 1000},
      {"rmb", 1001},    {"s+lmb", 1020},  {"s+rmb", 1021},   {"c+lmb", 1030},   {"c+rmb", 1031},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(keyValue(c.name), c.value) << c.name;
  }
}

// Blanks around the text are skipped, but a sign must touch its digits and nothing may follow the
// number, so "- 5" and "12ab" give no value. Hex needs its prefix, so "abc" is refused. A number
// too large for 32 bits is not refused: it stops at the nearest limit, as 99999999999 does at
// 2147483647.
TEST(PressValue, ReadsNamesDecimalAndHex) {
  const struct {
    const char* text;
    std::optional<std::int32_t> value;
  } cases[] = {
      {"57", 57},
      {"  42", 42},
      {"-5", -5},
      {"+7", 7},
      {"12ab", std::nullopt},
      {"0x2d", 45},
      {"0X2D", 45},
      {"-0x10", -16},
      {"0xe048", 0xE048},
      {"0x", std::nullopt},
      {"0xg", std::nullopt},
      {"Space", 57},
      {" up ", 0xE048},
      {"S+LMB", 1020},
      {"abc", std::nullopt},
      {"", std::nullopt},
      {"- 5", std::nullopt},
      {"x", 0x2D},
      {"99999999999", 2147483647},
      {"-99999999999", -2147483647 - 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pressValue(c.text), c.value) << '"' << c.text << '"';
  }
}

TEST(PressEntryMeaning, NamesEachEntryByWhatSendsIt) {
  // The position in this list is the entry's index, so the order matters: "Press1" is 14 and
  // "layer 2 any" is 48. A list longer than kPressEntries does not compile, while a shorter one
  // ends in null pointers.
  const char* const expected[kPressEntries] = {
      "Up",
      "Down",
      "Left",
      "Right",
      "Y",
      "B",
      "X",
      "A",
      "L1",
      "R1",
      "SELECT",
      "START",
      "L2",
      "R2",
      "Press1 (START+Up)",
      "Press2 (START+Down)",
      "Press3 (START+Left)",
      "Press4 (START+Right)",
      "Press5 (SELECT+Up)",
      "Press6 (SELECT+Down)",
      "Press7 (SELECT+Left)",
      "Press8 (SELECT+Right)",
      "not used",
      "L1+Y",
      "L1+B",
      "L1+X",
      "L1+A",
      "R1+Y",
      "R1+B",
      "R1+X",
      "R1+A",
      "L1+Up",
      "L1+Down",
      "L1+Left",
      "L1+Right",
      "R1+Up",
      "R1+Down",
      "R1+Left",
      "R1+Right",
      "L1+SELECT",
      "L1+START",
      "R1+SELECT",
      "R1+START",
      "layer 1 any",
      "layer 1 Up",
      "layer 1 Down",
      "layer 1 Left",
      "layer 1 Right",
      "layer 2 any",
      "layer 2 Up",
      "layer 2 Down",
      "layer 2 Left",
      "layer 2 Right",
      "tap after Y/B/X/A",
      "tap after L1+Y/B/X/A",
      "tap after R1+Y/B/X/A",
      "not used",
      "not used",
      "not used",
      "not used",
  };
  for (int index = 0; index < kPressEntries; ++index) {
    EXPECT_EQ(pressEntryMeaning(index), expected[index]) << "entry " << index;
  }
  // The indexes just outside both ends give an empty text.
  EXPECT_EQ(pressEntryMeaning(-1), "");
  EXPECT_EQ(pressEntryMeaning(kPressEntries), "");
}

}  // namespace
}  // namespace vorlap
