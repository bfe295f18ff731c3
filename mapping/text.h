#pragma once
// Small text operations of the settings and profile files, whose names and keys are ASCII
// and compared without regard to case.

#include <algorithm>
#include <cctype>
#include <string>

namespace vorlap {

inline std::string asciiLowered(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](char c) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  });
  return text;
}

inline bool sameIgnoringCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && asciiLowered(a) == asciiLowered(b);
}

// `text` without the blanks and tabs at its ends.
inline std::string trimmedBlanks(const std::string& text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) {
    return "";
  }
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

}  // namespace vorlap
