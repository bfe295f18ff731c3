// The random source of POSIX systems: getrandom where the kernel has it (Linux), else
// /dev/urandom.

#include <cstdio>

#include "system/random.h"

#ifdef __linux__
#include <sys/random.h>
#endif

namespace vorlap {

bool systemRandomWord(std::uint32_t* word) {
#ifdef __linux__
  if (getrandom(word, sizeof *word, 0) == static_cast<ssize_t>(sizeof *word)) {
    return true;
  }
#endif
  std::FILE* source = std::fopen("/dev/urandom", "rb");
  if (source == nullptr) {
    return false;
  }
  const bool read = std::fread(word, sizeof *word, 1, source) == 1;
  std::fclose(source);
  return read;
}

}  // namespace vorlap
