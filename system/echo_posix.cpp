// The log's echo on POSIX systems: write(2), again after a signal.

#include <unistd.h>

#include <cerrno>

#include "system/echo.h"

namespace vorlap {

void writeAll(int descriptor, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t wrote = ::write(descriptor, text.data() + done, text.size() - done);
    if (wrote > 0) {
      done += static_cast<std::size_t>(wrote);
    } else if (wrote < 0 && errno == EINTR) {
      continue;
    } else {
      return;
    }
  }
}

}  // namespace vorlap
