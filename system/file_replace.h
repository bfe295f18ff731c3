#pragma once
// The system's part of replacing a file whole (mapping/file_replace.h), one twin a system
// (file_replace_<system>.cpp).

#include <cstdio>
#include <string>

namespace vorlap {

// Who may read a file written.
enum class FileAccess {
  // The old file's permissions where there was one, else as the user's umask allows.
  kAsBefore,
  // The user alone (mode 0600 on POSIX systems), whatever the old file allowed: for secrets.
  kUserOnly,
};

// The folder `path`, made for the user alone; false with errno set when it could not be made
// (EEXIST when the name is taken).
bool createFolder(const std::string& path);
// `path` made as a new file for writing, and never an existing file or link of that name
// opened, readable by others as `access` says; nullptr with errno set (EEXIST when the name is
// taken) when it could not be made.
std::FILE* createNewFile(const std::string& path, FileAccess access);
// Waits until what was written to `file` is on the disk; false when it failed.
bool flushToDisk(std::FILE* file);

}  // namespace vorlap
