#pragma once
// The system's source of unpredictable numbers, which the phone page's pairing code is drawn
// from (random_<system>.cpp).

#include <cstdint>

namespace vorlap {

// One word from the system's cryptographic source; false when it cannot give one.
bool systemRandomWord(std::uint32_t* word);

}  // namespace vorlap
