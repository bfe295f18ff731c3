// Small files on Windows, through the C run-time: the file is looked at before it is opened,
// so that a directory or a device name is never read.

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "system/small_file.h"

namespace vorlap {

namespace {

// Whether `path` is there; `why` is set when it is there but not a regular file.
bool lookAt(const std::string& path, std::string& why) {
  struct _stat64 status = {};
  if (_stat64(path.c_str(), &status) != 0) {
    return false;
  }
  const unsigned kind = status.st_mode & _S_IFMT;
  if (kind == _S_IFDIR) {
    why = "a directory, not a regular file";
  } else if (kind != _S_IFREG) {
    why = "a device, not a regular file";
  }
  return true;
}

}  // namespace

SmallFile readSmallFile(const std::string& path) {
  SmallFile file;
  if (!lookAt(path, file.why)) {
    return file;
  }
  if (!file.why.empty()) {
    file.state = SmallFile::State::kSkipped;
    return file;
  }
  std::FILE* stream = std::fopen(path.c_str(), "rb");
  if (stream == nullptr) {
    file.state = SmallFile::State::kFailed;
    file.why = std::strerror(errno);
    return file;
  }
  file.state = SmallFile::State::kRead;
  file.bytes.resize(kSmallFileLimit + 1);
  const std::size_t filled = std::fread(&file.bytes[0], 1, file.bytes.size(), stream);
  if (std::ferror(stream)) {
    file.state = SmallFile::State::kFailed;
    file.why = std::strerror(errno != 0 ? errno : EIO);
  }
  std::fclose(stream);
  file.cut = filled > kSmallFileLimit;
  file.bytes.resize(file.cut ? kSmallFileLimit : filled);
  return file;
}

std::string appendToRegularFile(const std::string& path, const std::string& text) {
  std::string why;
  if (lookAt(path, why) && !why.empty()) {
    return why;
  }
  std::FILE* stream = std::fopen(path.c_str(), "ab");
  if (stream == nullptr) {
    return std::strerror(errno);
  }
  if (std::fwrite(text.data(), 1, text.size(), stream) != text.size() || std::fflush(stream) != 0) {
    why = std::strerror(errno != 0 ? errno : EIO);
  }
  if (std::fclose(stream) != 0 && why.empty()) {
    why = std::strerror(errno != 0 ? errno : EIO);
  }
  return why;
}

}  // namespace vorlap
