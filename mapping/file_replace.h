#pragma once
// Writing the user's files. Replacing a file whole: the new text goes to a temporary file in
// the same folder, which then takes the old file's place in one rename, so that a reader finds
// the old file or the new one and never a part of either, and a write that fails leaves the
// old file as it was. Making the folder a file goes in, as a user's configuration folder is
// made.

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

// Writes `text` to `path` as above. False when it could not, with the reason in `error`; the
// temporary file is then gone again.
bool replaceFile(const std::string& path, const std::string& text, std::string* error,
                 FileAccess access = FileAccess::kAsBefore);

// Makes the folder that holds `path`, and those above it that are missing, each for the user
// alone (mode 0700 on POSIX systems; those that are there are left as they are). Empty when
// the folder is there now, else why not.
std::string makeFolderOf(const std::string& path);

// The system's part (file_replace_<system>.cpp). The folder `path`, made for the user alone;
// false with errno set when it could not be made (EEXIST when the name is taken).
bool createFolder(const std::string& path);
// `path` made as a new file for writing, and never an existing file or link of that name
// opened, readable by others as `access` says; nullptr with errno set (EEXIST when the name is
// taken) when it could not be made.
std::FILE* createNewFile(const std::string& path, FileAccess access);
// Waits until what was written to `file` is on the disk; false when it failed.
bool flushToDisk(std::FILE* file);

}  // namespace vorlap
