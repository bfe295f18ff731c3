#pragma once
// What VorlapWin remembers between runs: settings.txt in the user's configuration folder, one
// "name: value" a line, "#" starting a comment line. Written only when a setting is changed,
// whole through one rename, keeping every other line as it was.

#include <string>
#include <vector>

namespace vorlap {

inline constexpr const char* kSettingsFile = "settings.txt";

// The names of the settings, each on or off.
inline constexpr const char* kFollowFocusSetting = "follow the focused window";
inline constexpr const char* kPhonePageSetting = "phone page";

struct RememberedSettings {
  // "follow the focused window: on" or "off": profiles follow the focus.
  bool followFocus = true;
  // "phone page: on" or "off": the phone page's server runs from the start.
  bool phonePage = false;
};

// The settings of settings.txt in `userDirectory`; the defaults for a file or line that is
// missing, and for `userDirectory` empty. A line it cannot read keeps its setting's default
// and gets a line in `problems`, naming the file and its line and why.
RememberedSettings readSettings(const std::string& userDirectory,
                                std::vector<std::string>* problems);

// Writes the setting `name` (one of the names above) as `on` into settings.txt of
// `userDirectory` (the folder made for the user alone when it is missing), replacing that
// setting's line and keeping every other line; false with why in `error` when it could not,
// and the old file is then as it was.
bool saveSetting(const std::string& userDirectory, const char* name, bool on, std::string* error);

}  // namespace vorlap
