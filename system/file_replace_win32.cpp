// The system's part of replacing a file, on Windows.

#include <direct.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cerrno>

#include "system/file_replace.h"

namespace vorlap {

// A file under the user's profile takes the profile's rights, which are the user's own, so
// both kinds of access are the same here.
std::FILE* createNewFile(const std::string& path, FileAccess) {
  const int descriptor =
      _open(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
  if (descriptor < 0) {
    return nullptr;
  }
  std::FILE* file = _fdopen(descriptor, "wb");
  if (file == nullptr) {
    const int error = errno;
    _close(descriptor);
    _unlink(path.c_str());
    errno = error;
  }
  return file;
}

// A folder under the user's profile takes the profile's rights, which are the user's own.
bool createFolder(const std::string& path) {
  return _mkdir(path.c_str()) == 0;
}

bool flushToDisk(std::FILE* file) {
  return _commit(_fileno(file)) == 0;
}

}  // namespace vorlap
