// The system's part of replacing a file, on POSIX systems.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "system/file_replace.h"

namespace vorlap {

// Makes files and folders that must be new and flushes files to the disk; O_EXCL lets the system
// check and create in one step, so a taken name fails with EEXIST, even a dangling link.
std::FILE* createNewFile(const std::string& path, FileAccess access) {
  const int descriptor = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                              access == FileAccess::kUserOnly ? 0600 : 0666);
  if (descriptor < 0) {
    return nullptr;
  }
  std::FILE* file = fdopen(descriptor, "wb");
  if (file == nullptr) {
    // close and unlink may change errno, so fdopen's reason is put back; the empty file goes, or a
    // retry would meet EEXIST.
    const int error = errno;
    close(descriptor);
    unlink(path.c_str());
    errno = error;
  }
  return file;
}

bool createFolder(const std::string& path) {
  return mkdir(path.c_str(), 0700) == 0;
}

// fsync covers only what has left the stdio buffer, so the caller must fflush `file` first.
bool flushToDisk(std::FILE* file) {
  return fsync(fileno(file)) == 0;
}

}  // namespace vorlap
