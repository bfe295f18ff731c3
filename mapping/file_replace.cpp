/*
 * Replaces a file by writing a randomly named one beside it, flushing that to disk and renaming it
 * over the target; a second function makes the missing folders above a path. Failures come back as
 * text taken from errno or an error_code, which later calls can overwrite, so errors are read
 * before cleaning up. replaceFile makes no folders, so makeFolderOf has to run first where one may
 * be missing.
 */
#include "mapping/file_replace.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>
#include <system_error>

#include "system/file_replace.h"

namespace vorlap {

namespace {

std::string reason(int error) {
  return std::strerror(error != 0 ? error : EIO);
}

// A new file named `prefix` and eight random hexadecimal digits, its name in `path`.
std::FILE* createTemporaryFile(const std::string& prefix, FileAccess access, std::string* path) {
  std::random_device random;
  static constexpr char kDigits[] = "0123456789abcdef";
  for (int attempt = 0; attempt < 16; ++attempt) {
    std::string name = prefix;
    for (int i = 0; i < 8; ++i) {
      name += kDigits[random() % 16];
    }
    if (std::FILE* file = createNewFile(name, access)) {
      *path = name;
      return file;
    }
    // Only a taken name is worth another draw; other errors would not go away with a new name.
    if (errno != EEXIST) {
      return nullptr;
    }
  }
  return nullptr;
}

}  // namespace

std::string makeFolderOf(const std::string& path) {
  namespace fs = std::filesystem;
  // A bare file name has no parent, so the loop does not run and the result is empty.
  const fs::path folder = fs::path(path).parent_path();
  // From the top down, so that each folder is made inside one that is there. The root ("/",
  // "C:\") is there: on Windows a drive's name alone ("C:") is no folder to look at.
  fs::path made = folder.root_path();
  for (const fs::path& part : folder.relative_path()) {
    made /= part;
    std::error_code failed;
    if (fs::is_directory(made, failed)) {
      continue;
    }
    errno = 0;
    if (!createFolder(made.string())) {
      const int error = errno;
      // EEXIST with a folder there means it appeared after the check above, which counts as
      // success.
      if (error == EEXIST && !fs::is_directory(made, failed)) {
        return made.string() + " is there but not a folder";
      }
      if (error != EEXIST) {
        return "cannot make the folder " + made.string() + ": " + reason(error);
      }
    }
  }
  return "";
}

bool replaceFile(const std::string& path, const std::string& text, std::string* error,
                 FileAccess access) {
  namespace fs = std::filesystem;
  std::string temporary;
  errno = 0;
  std::FILE* file = createTemporaryFile(path + ".new-", access, &temporary);
  if (file == nullptr) {
    *error = "cannot create a file beside " + path + ": " + reason(errno);
    return false;
  }
  errno = 0;
  // The chain stops at the first failure, so writeError belongs to that step. Both flushes come
  // before the rename, so the target's name never passes to text still in memory.
  const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size() &&
                       std::fflush(file) == 0 && flushToDisk(file);
  const int writeError = errno;
  const bool closed = std::fclose(file) == 0;
  std::error_code failed;
  if (!written || !closed) {
    *error = "cannot write " + temporary + ": " + reason(written ? errno : writeError);
    fs::remove(temporary, failed);
    return false;
  }
  const fs::file_status old = fs::status(path, failed);
  // The rename brings the temporary file's own mode along, so the old file's, say 0640, is copied
  // first; a failure here does not stop the replacement.
  if (!failed && fs::is_regular_file(old) && access == FileAccess::kAsBefore) {
    fs::permissions(temporary, old.permissions(), failed);
  }
  fs::rename(temporary, path, failed);
  if (failed) {
    *error = "cannot replace " + path + ": " + failed.message();
    fs::remove(temporary, failed);
    return false;
  }
  return true;
}

}  // namespace vorlap
