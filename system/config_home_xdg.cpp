// The user's configuration folder as the XDG base directory rules name it.

#include <cstdlib>
#include <string>

#include "system/config_home.h"

namespace vorlap {

namespace {

std::string variable(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

}  // namespace

std::string userConfigDirectory() {
  const std::string configHome = variable("XDG_CONFIG_HOME");
  if (!configHome.empty()) {
    return configHome + "/vorlap";
  }
  const std::string home = variable("HOME");
  return home.empty() ? "" : home + "/.config/vorlap";
}

std::string noConfigFolder() {
  return "no folder for configuration files: XDG_CONFIG_HOME and HOME are unset";
}

}  // namespace vorlap
