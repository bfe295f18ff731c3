#pragma once
// The small files the program reads from the user's folders (the configuration files, the
// tray icon) and the one it appends to, handled so that an odd file never holds it up: a
// named pipe would wait for a writer, a device such as /dev/zero never ends, a huge file
// would be read whole. Each is opened without waiting, read only when it is a regular file,
// and then only its first kSmallFileLimit bytes.

#include <cstddef>
#include <string>

namespace vorlap {

constexpr std::size_t kSmallFileLimit = 64 * 1024;

struct SmallFile {
  enum class State {
    kRead,
    // Not there (nor is its folder).
    kMissing,
    // There, but not a regular file: not read.
    kSkipped,
    // Did not open, or a read failed.
    kFailed,
  };
  State state = State::kMissing;
  // What was read: the file, or its first kSmallFileLimit bytes when `cut`; for a read that
  // failed, what came before the failure.
  std::string bytes;
  bool cut = false;
  // Why it was skipped ("a named pipe (FIFO), not a regular file") or failed (the system's
  // words).
  std::string why;
};

SmallFile readSmallFile(const std::string& path);

// Appends `text` with one write to `path`, which is made when it is missing and must be a
// regular file. Empty when all of it was written, else why not.
std::string appendToRegularFile(const std::string& path, const std::string& text);

}  // namespace vorlap
