#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "system/standard_streams.h"

namespace vorlap {

void openClosedStandardStreams() {
  for (int descriptor = STDIN_FILENO; descriptor <= STDERR_FILENO; ++descriptor) {
    if (fcntl(descriptor, F_GETFD) != -1 || errno != EBADF) {
      continue;
    }
    // The lowest free descriptor, which is this one: those below it are open by now.
    const int opened = open("/dev/null", O_RDWR);
    if (opened > descriptor) {
      dup2(opened, descriptor);
      close(opened);
    }
  }
}

}  // namespace vorlap
