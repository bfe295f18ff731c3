#pragma once
// Where the user's configuration files go, as each system names the folder
// (config_home_<system>.cpp).

#include <string>

namespace vorlap {

// The user's folder of configuration files: $XDG_CONFIG_HOME/vorlap, or $HOME/.config/vorlap
// when XDG_CONFIG_HOME is unset or empty; on Windows %APPDATA%\vorlap. Empty when the
// variables it needs are unset or empty. Read from the environment at every call.
std::string userConfigDirectory();
// Why there is nothing to write to when userConfigDirectory() is empty, naming the variables.
std::string noConfigFolder();

}  // namespace vorlap
