#pragma once
// Writing the user's files. Replacing a file whole: the new text goes to a temporary file in
// the same folder, which then takes the old file's place in one rename, so that a reader finds
// the old file or the new one and never a part of either, and a write that fails leaves the
// old file as it was. Making the folder a file goes in, as a user's configuration folder is
// made.

#include <cstdio>
#include <string>

#include "system/file_replace.h"

namespace vorlap {

// Writes `text` to `path` as above. False when it could not, with the reason in `error`; the
// temporary file is then gone again.
bool replaceFile(const std::string& path, const std::string& text, std::string* error,
                 FileAccess access = FileAccess::kAsBefore);

// Makes the folder that holds `path`, and those above it that are missing, each for the user
// alone (mode 0700 on POSIX systems; those that are there are left as they are). Empty when
// the folder is there now, else why not.
std::string makeFolderOf(const std::string& path);

}  // namespace vorlap
