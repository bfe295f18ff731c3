// The log's echo on Windows: the C library's _write.

#include <io.h>

#include "system/echo.h"

namespace vorlap {

void writeAll(int descriptor, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const int wrote =
        ::_write(descriptor, text.data() + done, static_cast<unsigned>(text.size() - done));
    if (wrote <= 0) {
      return;
    }
    done += static_cast<std::size_t>(wrote);
  }
}

}  // namespace vorlap
