// The random source of Windows: rand_s, which draws from the system's cryptographic
// generator.

// rand_s is declared only with this, before the C library's headers.
#define _CRT_RAND_S
#include <stdlib.h>

#include "system/random.h"

namespace vorlap {

bool systemRandomWord(std::uint32_t* word) {
  unsigned int value = 0;
  if (rand_s(&value) != 0) {
    return false;
  }
  *word = value;
  return true;
}

}  // namespace vorlap
