/*
 * Makes a uniquely named directory under /tmp, reads, writes and removes files in it by name, and
 * deletes the whole tree when the object is destroyed. An empty path_ marks a directory that could
 * not be made, and the destructor then leaves the disk alone.
 */
#include "tests/support/scratch_directory.h"

#include <ftw.h>
#include <stdlib.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

namespace vorlap::testing {

namespace {

// Returning 0 keeps nftw() walking, so one entry that cannot be removed does not stop the rest.
int removeEntry(const char* path, const struct stat*, int, FTW*) {
  std::remove(path);
  return 0;
}

}  // namespace

ScratchDirectory::ScratchDirectory(const std::string& prefix) {
  const std::string pattern = "/tmp/" + prefix + "-XXXXXX";
  // mkdtemp() replaces the X's in place, so it needs a writable, null-terminated copy.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (mkdtemp(buffer.data()) != nullptr) {
    path_ = buffer.data();
  }
}

ScratchDirectory::~ScratchDirectory() {
  if (!path_.empty()) {
    // Depth first and without following links: contents before their directory, and nothing
    // outside the directory.
    nftw(path_.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
  }
}

void ScratchDirectory::write(const std::string& name, const std::string& bytes) const {
  std::ofstream(path_ + "/" + name, std::ios::binary) << bytes;
}

std::string ScratchDirectory::read(const std::string& name) const {
  std::ifstream in(path_ + "/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void ScratchDirectory::remove(const std::string& name) const {
  std::remove((path_ + "/" + name).c_str());
}

}  // namespace vorlap::testing
