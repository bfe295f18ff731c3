// The user's configuration folder on Windows: %APPDATA%\vorlap, where Windows programs keep
// their per-user settings, rather than the XDG folders nothing there uses.

#include <cstdlib>
#include <string>

#include "system/config_home.h"

namespace vorlap {

std::string userConfigDirectory() {
  const char* appData = std::getenv("APPDATA");
  return appData != nullptr && *appData != '\0' ? std::string(appData) + "\\vorlap" : "";
}

std::string noConfigFolder() {
  return "no folder for configuration files: APPDATA is unset";
}

}  // namespace vorlap
