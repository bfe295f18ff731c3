#include "mapping/settings_file.h"

#include "mapping/config_files.h"
#include "mapping/file_replace.h"
#include "mapping/text.h"
#include "system/small_file.h"

namespace vorlap {

namespace {

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      end = text.size();
    }
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') {
      line.pop_back();
    }
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

// The setting a line names, lower case; empty for a comment, an empty line or no "name:".
std::string settingOf(const std::string& line, std::string* value) {
  const std::string text = trimmedBlanks(line);
  const std::size_t colon = text.find(':');
  if (text.empty() || text[0] == '#' || colon == std::string::npos) {
    return "";
  }
  *value = asciiLowered(trimmedBlanks(text.substr(colon + 1)));
  return asciiLowered(trimmedBlanks(text.substr(0, colon)));
}

std::string settingsPath(const std::string& userDirectory) {
  return userDirectory + "/" + kSettingsFile;
}

}  // namespace

RememberedSettings readSettings(const std::string& userDirectory,
                                std::vector<std::string>* problems) {
  RememberedSettings settings;
  if (userDirectory.empty()) {
    return settings;
  }
  const std::string path = settingsPath(userDirectory);
  const SmallFile file = readSmallFile(path);
  const auto problem = [&](const std::string& line) {
    if (problems != nullptr) {
      problems->push_back(line);
    }
  };
  if (file.state == SmallFile::State::kSkipped || file.state == SmallFile::State::kFailed) {
    problem("cannot read " + path + ": " + file.why);
    return settings;
  }
  const std::vector<std::string> lines = linesOf(file.bytes);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string value;
    const std::string name = settingOf(lines[i], &value);
    const std::string where = path + " line " + std::to_string(i + 1);
    if (name.empty()) {
      if (!trimmedBlanks(lines[i]).empty() && trimmedBlanks(lines[i])[0] != '#') {
        problem(where + ": not \"name: value\"");
      }
    } else if (name != kFollowFocusSetting && name != kPhonePageSetting) {
      problem(where + ": no setting of that name");
    } else if (value == "on" || value == "off") {
      (name == kFollowFocusSetting ? settings.followFocus : settings.phonePage) = value == "on";
    } else {
      problem(where + ": " + name + " is on or off");
    }
  }
  return settings;
}

bool saveSetting(const std::string& userDirectory, const char* name, bool on, std::string* error) {
  if (userDirectory.empty()) {
    *error = noConfigFolder();
    return false;
  }
  const std::string path = settingsPath(userDirectory);
  const SmallFile file = readSmallFile(path);
  if (file.state == SmallFile::State::kSkipped || file.state == SmallFile::State::kFailed ||
      file.cut) {
    // Rewriting what could not be read whole would lose the rest of it.
    *error = "cannot read " + path + " whole: " + (file.cut ? "it is too large" : file.why);
    return false;
  }
  const std::string line = std::string(name) + ": " + (on ? "on" : "off");
  std::string text = file.state == SmallFile::State::kMissing
                         ? "# VorlapWin's settings, one \"name: value\" a line\n"
                         : "";
  bool written = false;
  for (const std::string& old : linesOf(file.bytes)) {
    std::string value;
    if (settingOf(old, &value) == name) {
      if (!written) {
        text += line + "\n";
      }
      written = true;
    } else {
      text += old + "\n";
    }
  }
  if (!written) {
    text += line + "\n";
  }
  const std::string folderProblem = makeFolderOf(path);
  if (!folderProblem.empty()) {
    *error = folderProblem;
    return false;
  }
  return replaceFile(path, text, error);
}

}  // namespace vorlap
