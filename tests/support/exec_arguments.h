#pragma once
// The argument and environment lists of execve from strings the caller keeps.

#include <string>
#include <vector>

namespace vorlap::testing {

// Pointers into `strings`, which must outlive them, and the null that ends the list.
inline std::vector<char*> execArguments(std::vector<std::string>& strings) {
  std::vector<char*> result;
  for (std::string& s : strings) {
    result.push_back(s.data());
  }
  result.push_back(nullptr);
  return result;
}

}  // namespace vorlap::testing
