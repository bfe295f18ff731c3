#pragma once
// Names of the press-table values: the keys by their place on a US keyboard, and the mouse
// codes. One table serves both ways, reading the files and writing them.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace vorlap {

// Every name fits the six characters of a press-table line.
constexpr std::size_t kLongestKeyName = 6;

struct KeyName {
  const char* name;  // lower case
  std::int32_t value;
  const char* group;  // the heading it is listed under
};

// The table in the order the README and the setup window list it.
const KeyName* keyNames();
std::size_t keyNameCount();

// The value of `name`, in any case; nullopt when it names nothing.
std::optional<std::int32_t> keyValue(std::string_view name);
// The name of `value`; nullptr when it has none.
const char* keyName(std::int32_t value);

}  // namespace vorlap
