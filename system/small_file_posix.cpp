// Small files on POSIX systems: opened with O_NONBLOCK, so that neither a named pipe without
// a writer nor a device can hold up the open, and looked at with fstat on the descriptor
// itself before anything is read from it.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "system/small_file.h"

namespace vorlap {

namespace {

constexpr int kOpenFlags = O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

// Empty for a regular file, else what the file is instead.
std::string notRegular(const struct stat& status) {
  const char* kind = nullptr;
  if (S_ISREG(status.st_mode)) {
    return "";
  }
  if (S_ISFIFO(status.st_mode)) {
    kind = "a named pipe (FIFO)";
  } else if (S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode)) {
    kind = "a device";
  } else if (S_ISDIR(status.st_mode)) {
    kind = "a directory";
  } else if (S_ISSOCK(status.st_mode)) {
    kind = "a socket";
  } else {
    kind = "a special file";
  }
  return std::string(kind) + ", not a regular file";
}

// Why a regular file does not qualify, or empty.
std::string checkRegular(int descriptor) {
  struct stat status = {};
  if (fstat(descriptor, &status) != 0) {
    return std::strerror(errno);
  }
  return notRegular(status);
}

}  // namespace

SmallFile readSmallFile(const std::string& path) {
  SmallFile file;
  const int descriptor = open(path.c_str(), O_RDONLY | kOpenFlags);
  if (descriptor < 0) {
    if (errno != ENOENT && errno != ENOTDIR) {
      file.state = SmallFile::State::kFailed;
      file.why = std::strerror(errno);
    }
    return file;
  }
  file.why = checkRegular(descriptor);
  if (!file.why.empty()) {
    file.state = SmallFile::State::kSkipped;
    close(descriptor);
    return file;
  }
  file.state = SmallFile::State::kRead;
  // One byte past the limit tells a file that is larger.
  file.bytes.resize(kSmallFileLimit + 1);
  std::size_t filled = 0;
  while (filled < file.bytes.size()) {
    const ssize_t got = read(descriptor, &file.bytes[filled], file.bytes.size() - filled);
    if (got > 0) {
      filled += static_cast<std::size_t>(got);
    } else if (got == 0) {
      break;
    } else if (errno != EINTR) {
      file.state = SmallFile::State::kFailed;
      file.why = std::strerror(errno);
      break;
    }
  }
  close(descriptor);
  file.cut = filled > kSmallFileLimit;
  file.bytes.resize(file.cut ? kSmallFileLimit : filled);
  return file;
}

std::string appendToRegularFile(const std::string& path, const std::string& text) {
  const int descriptor = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | kOpenFlags, 0666);
  if (descriptor < 0) {
    return std::strerror(errno);
  }
  std::string why = checkRegular(descriptor);
  if (why.empty()) {
    const ssize_t wrote = write(descriptor, text.data(), text.size());
    if (wrote < 0) {
      why = std::strerror(errno);
    } else if (static_cast<std::size_t>(wrote) != text.size()) {
      why = "only part of the line was written";
    }
  }
  if (close(descriptor) != 0 && why.empty()) {
    why = std::strerror(errno);
  }
  return why;
}

}  // namespace vorlap
