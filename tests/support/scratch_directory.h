#pragma once
// A fresh directory under /tmp for a test's files, removed with everything in it at the end.

#include <string>

namespace vorlap::testing {

class ScratchDirectory {
 public:
  // `prefix` names the directory, so that one left by a killed test shows whose it was.
  explicit ScratchDirectory(const std::string& prefix = "vorlap-test");
  ~ScratchDirectory();
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  // Empty when no directory could be made.
  const std::string& path() const { return path_; }

  void write(const std::string& name, const std::string& bytes) const;
  // The file's bytes; empty when there is no such file.
  std::string read(const std::string& name) const;
  void remove(const std::string& name) const;

 private:
  std::string path_;
};

}  // namespace vorlap::testing
