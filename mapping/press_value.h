#pragma once
// What one press-table line stands for: the one place where the text of a line becomes the
// value of its entry.

#include <cstdint>
#include <optional>
#include <string_view>

namespace vorlap {

// The value of a press-table line, blanks around it ignored: a key name of key_names.h in
// any case ("space"; "L1" is none), hexadecimal after a "0x" or "0X" prefix (0x2d, the scan
// code of X), decimal otherwise, with an optional sign. Values beyond 32 bits are held at the
// nearest limit. nullopt when the text is none of these (a number followed by anything else
// too): the entry is then 0, and the loader names the line.
std::optional<std::int32_t> pressValue(std::string_view text);

}  // namespace vorlap
