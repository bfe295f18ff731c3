/*
 * Translates between key names and press-table values by walking one constant table, from its
 * first row to the first match. keyValue goes from name to value and ignores the case of what was
 * typed; keyName goes from value to name by exact comparison. Other code can list the same rows
 * through keyNames and keyNameCount. The table is checked while compiling and never changes
 * afterwards, so lookups need no lock and no set-up call.
 */
#include "mapping/key_names.h"

#include <cctype>
#include <cstring>

#include "mapping/press_tables.h"
#include "platform/platform.h"

namespace vorlap {

namespace {

// Keeps keys apart that share a make code: "kp8" is plain 0x48, while "up" is extended(0x48),
// which is 0xE048.
constexpr std::int32_t extended(std::int32_t code) {
  return kExtendedKey + code;
}

// Set 1 make codes; an extended key is 0xE000 + the code after its E0 prefix. The digit keys
// are "digit1" and so on: a bare digit is a number, the scan code it always was.
constexpr KeyName kKeyNames[] = {
    {"a", 0x1E, "letters"},
    {"b", 0x30, "letters"},
    {"c", 0x2E, "letters"},
    {"d", 0x20, "letters"},
    {"e", 0x12, "letters"},
    {"f", 0x21, "letters"},
    {"g", 0x22, "letters"},
    {"h", 0x23, "letters"},
    {"i", 0x17, "letters"},
    {"j", 0x24, "letters"},
    {"k", 0x25, "letters"},
    {"l", 0x26, "letters"},
    {"m", 0x32, "letters"},
    {"n", 0x31, "letters"},
    {"o", 0x18, "letters"},
    {"p", 0x19, "letters"},
    {"q", 0x10, "letters"},
    {"r", 0x13, "letters"},
    {"s", 0x1F, "letters"},
    {"t", 0x14, "letters"},
    {"u", 0x16, "letters"},
    {"v", 0x2F, "letters"},
    {"w", 0x11, "letters"},
    {"x", 0x2D, "letters"},
    {"y", 0x15, "letters"},
    {"z", 0x2C, "letters"},
    {"digit1", 0x02, "digits"},
    {"digit2", 0x03, "digits"},
    {"digit3", 0x04, "digits"},
    {"digit4", 0x05, "digits"},
    {"digit5", 0x06, "digits"},
    {"digit6", 0x07, "digits"},
    {"digit7", 0x08, "digits"},
    {"digit8", 0x09, "digits"},
    {"digit9", 0x0A, "digits"},
    {"digit0", 0x0B, "digits"},
    {"f1", 0x3B, "function keys"},
    {"f2", 0x3C, "function keys"},
    {"f3", 0x3D, "function keys"},
    {"f4", 0x3E, "function keys"},
    {"f5", 0x3F, "function keys"},
    {"f6", 0x40, "function keys"},
    {"f7", 0x41, "function keys"},
    {"f8", 0x42, "function keys"},
    {"f9", 0x43, "function keys"},
    {"f10", 0x44, "function keys"},
    {"f11", 0x57, "function keys"},
    {"f12", 0x58, "function keys"},
    {"space", 0x39, "editing"},
    {"enter", 0x1C, "editing"},
    {"esc", 0x01, "editing"},
    {"tab", 0x0F, "editing"},
    {"bksp", 0x0E, "editing"},
    {"caps", 0x3A, "editing"},
    {"lshift", kLeftShiftScanCode, "modifiers"},
    {"rshift", 0x36, "modifiers"},
    {"lctrl", kLeftCtrlScanCode, "modifiers"},
    {"rctrl", extended(0x1D), "modifiers"},
    {"lalt", 0x38, "modifiers"},
    {"ralt", extended(0x38), "modifiers"},
    {"lwin", extended(0x5B), "modifiers"},
    {"rwin", extended(0x5C), "modifiers"},
    {"up", extended(0x48), "arrows and navigation"},
    {"down", extended(0x50), "arrows and navigation"},
    {"left", extended(0x4B), "arrows and navigation"},
    {"right", extended(0x4D), "arrows and navigation"},
    {"home", extended(0x47), "arrows and navigation"},
    {"end", extended(0x4F), "arrows and navigation"},
    {"pgup", extended(0x49), "arrows and navigation"},
    {"pgdn", extended(0x51), "arrows and navigation"},
    {"ins", extended(0x52), "arrows and navigation"},
    {"del", extended(0x53), "arrows and navigation"},
    {"kp0", 0x52, "keypad"},
    {"kp1", 0x4F, "keypad"},
    {"kp2", 0x50, "keypad"},
    {"kp3", 0x51, "keypad"},
    {"kp4", 0x4B, "keypad"},
    {"kp5", 0x4C, "keypad"},
    {"kp6", 0x4D, "keypad"},
    {"kp7", 0x47, "keypad"},
    {"kp8", 0x48, "keypad"},
    {"kp9", 0x49, "keypad"},
    {"kp+", 0x4E, "keypad"},
    {"kp-", 0x4A, "keypad"},
    {"kp*", 0x37, "keypad"},
    {"kp/", extended(0x35), "keypad"},
    {"kp.", 0x53, "keypad"},
    {"kpent", extended(0x1C), "keypad"},
    {"numlk", 0x45, "keypad"},
    {"minus", 0x0C, "punctuation"},
    {"equal", 0x0D, "punctuation"},
    {"comma", 0x33, "punctuation"},
    {"period", 0x34, "punctuation"},
    {"slash", 0x35, "punctuation"},
    {"semi", 0x27, "punctuation"},
    {"quote", 0x28, "punctuation"},
    {"grave", 0x29, "punctuation"},
    {"lbrack", 0x1A, "punctuation"},
    {"rbrack", 0x1B, "punctuation"},
    {"bslash", 0x2B, "punctuation"},
    {"prtsc", extended(0x37), "system"},
    {"scrlk", 0x46, "system"},
    {"menu", extended(0x5D), "system"},
    {"lmb", kEntryLeftClick, "mouse"},
    {"rmb", kEntryRightClick, "mouse"},
    {"s+lmb", kEntryShiftLeftClick, "mouse"},
    {"s+rmb", kEntryShiftRightClick, "mouse"},
    {"c+lmb", kEntryCtrlLeftClick, "mouse"},
    {"c+rmb", kEntryCtrlRightClick, "mouse"},
};

// Measures each name at compile time, so a row that breaks the length rule stops the build instead
// of failing when a file is read. "digit1" has six characters and just fits; a seventh would not.
constexpr bool namesFit() {
  for (const KeyName& key : kKeyNames) {
    std::size_t length = 0;
    while (key.name[length] != '\0') {
      ++length;
    }
    // An empty name is refused too, because sameName would match it to empty input.
    if (length == 0 || length > kLongestKeyName) {
      return false;
    }
  }
  return true;
}
static_assert(namesFit(), "a named line must take part in the press table");

// Only the typed side is lowered, so a table name with a capital letter could never match. "KP8"
// finds "kp8".
bool sameName(std::string_view typed, const char* name) {
  // Equal lengths first: "f1" must not match the start of "f10", and the loop below may then index
  // `name` with positions of `typed`, which need not end in a null character.
  if (typed.size() != std::strlen(name)) {
    return false;
  }
  for (std::size_t i = 0; i < typed.size(); ++i) {
    // The cast matters for bytes above 0x7F: where char is signed they are negative, and
    // std::tolower is undefined for negative values other than EOF.
    if (std::tolower(static_cast<unsigned char>(typed[i])) != name[i]) {
      return false;
    }
  }
  return true;
}

}  // namespace

// The pointer leads to static storage, so it stays valid for the whole run; rows 0 to
// keyNameCount() - 1 may be read.
const KeyName* keyNames() {
  return kKeyNames;
}

std::size_t keyNameCount() {
  return sizeof kKeyNames / sizeof kKeyNames[0];
}

// Returns nullopt rather than 0 for an unknown name, since 0 is itself an entry value: entrySend
// takes it as the button's default key.
std::optional<std::int32_t> keyValue(std::string_view name) {
  for (const KeyName& key : kKeyNames) {
    if (sameName(name, key.name)) {
      return key.value;
    }
  }
  return std::nullopt;
}

// The prefix is part of the comparison: 0x1C gives "enter" and 0xE01C gives "kpent". Should two
// rows share a value, the earlier one supplies the name, so row order matters when adding an
// alias.
const char* keyName(std::int32_t value) {
  for (const KeyName& key : kKeyNames) {
    if (key.value == value) {
      return key.name;
    }
  }
  return nullptr;
}

}  // namespace vorlap
