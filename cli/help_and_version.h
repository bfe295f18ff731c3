#pragma once
// --help, --version and usage errors of every program. --help and --version, wherever they
// stand on the line, are answers on standard output with status 0, not complaints about the
// rest; a usage error is one line naming what is wrong and why, then the usage, on standard
// error with status 2. Failures at run time are status 1.

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

namespace vorlap::cli {

inline constexpr int kUsageError = 2;
inline constexpr int kFailure = 1;

// "NAME: WHAT", an empty line and the usage, on `err`; the exit status of a usage error.
inline int usageError(std::FILE* err, const char* name, const std::string& what,
                      const std::string& usage) {
  std::fprintf(err, "%s: %s\n\n%s", name, what.c_str(), usage.c_str());
  return kUsageError;
}

// The small tools' (vorlap-pad, vorlap-soak) answer to --help or --version: the exit status
// once one has been answered; nothing when neither was asked.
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
