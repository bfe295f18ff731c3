#pragma once
// What one press-table line stands for: the one place where the text of a line becomes the
// value of its entry.

#include <cstdint>
#include <optional>
#include <string_view>

namespace vorlap {

// The value of a press-table line: hexadecimal after a "0x" or "0X" prefix (0x2d, the scan
// code of X), decimal otherwise, with an optional sign and blanks before and after. Values
// beyond 32 bits are held at the nearest limit. nullopt when the text is neither: the entry
// is then 0, and the loader names the line.
std::optional<std::int32_t> pressValue(std::string_view text);

}  // namespace vorlap
