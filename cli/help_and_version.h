#pragma once
// --help and --version of the small tools (vorlap-pad, vorlap-soak): wherever they stand on
// the line they are answers on standard output with status 0, not complaints about the rest.

#include <cstdio>
#include <cstring>
#include <optional>

namespace vorlap::cli {

// The exit status once --help or --version has been answered; nothing when neither was asked.
inline std::optional<int> answerHelpOrVersion(int argc, char** argv, const char* usage,
                                              const char* nameAndVersion) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0) {
      std::fputs(usage, stdout);
      return 0;
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      std::puts(nameAndVersion);
      return 0;
    }
  }
  return std::nullopt;
}

}  // namespace vorlap::cli
