#include "mapping/profiles.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "mapping/text.h"
#include "system/small_file.h"

namespace vorlap {

namespace {

// Entries of the profiles folder looked at; a folder that holds more is no user's set of
// profiles, and reading on would hold up the start.
constexpr std::size_t kMaxEntriesLooked = 4096;

bool isControl(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte < 0x20 || byte == 0x7F;
}

bool isSeparator(char c) {
  return c == '/' || c == '\\';
}

// Characters Windows does not take in a file name, besides the separators and controls.
bool isReservedCharacter(char c) {
  return c == '<' || c == '>' || c == ':' || c == '"' || c == '|' || c == '?' || c == '*';
}

// Windows takes these, with or without an extension, for devices.
bool isDeviceName(const std::string& name) {
  std::string stem = asciiLowered(name.substr(0, name.find('.')));
  while (!stem.empty() && stem.back() == ' ') {
    stem.pop_back();
  }
  static const char* const kDevices[] = {"con", "prn", "aux", "nul", "conin$", "conout$"};
  for (const char* device : kDevices) {
    if (stem == device) {
      return true;
    }
  }
  return stem.size() == 4 && (stem.rfind("com", 0) == 0 || stem.rfind("lpt", 0) == 0) &&
         stem[3] >= '1' && stem[3] <= '9';
}

// A name as a log line may show it: control characters as "?", cut to 40 bytes.
std::string shown(const std::string& text) {
  std::string safe = text.substr(0, 40);
  std::replace_if(safe.begin(), safe.end(), isControl, '?');
  return "\"" + safe + (text.size() > 40 ? "...\"" : "\"");
}

// Orders names as a person reads a list: case aside, then byte by byte for a stable order.
bool nameBefore(const std::string& a, const std::string& b) {
  const std::string la = asciiLowered(a);
  const std::string lb = asciiLowered(b);
  return la != lb ? la < lb : a < b;
}

// The file name as this system's narrow calls take it; false for one they cannot name.
bool narrowName(const std::filesystem::path& path, std::string& name) {
  try {
    name = path.filename().string();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

bool isDefaultProfileName(const std::string& name) {
  return sameIgnoringCase(name, kDefaultProfileName);
}

std::string profileNameProblem(const std::string& name) {
  if (name.empty()) {
    return "an empty name";
  }
  if (name.size() > kMaxProfileName) {
    return "longer than " + std::to_string(kMaxProfileName) + " bytes";
  }
  if (isDefaultProfileName(name)) {
    return "\"default\" stands for the files outside profiles/";
  }
  if (std::any_of(name.begin(), name.end(), isSeparator)) {
    return "a folder separator in it";
  }
  if (std::any_of(name.begin(), name.end(), isControl)) {
    return "a control character in it";
  }
  if (std::any_of(name.begin(), name.end(), isReservedCharacter)) {
    return "one of < > : \" | ? * in it";
  }
  if (name.front() == '.') {
    return "it begins with a dot";
  }
  if (name.back() == '.' || name.back() == ' ') {
    return "it ends with a dot or a blank";
  }
  if (isDeviceName(name)) {
    return "a device name on Windows";
  }
  return "";
}

std::string profileNameFor(const std::string& windowClass, const std::vector<std::string>& taken) {
  // Room for the "-9999" of the last name tried.
  constexpr std::size_t kBaseLength = kMaxProfileName - 5;
  constexpr int kLastNumber = 9999;
  std::string base;
  for (const char c : windowClass) {
    base += isSeparator(c) || isControl(c) || isReservedCharacter(c) ? '-' : c;
  }
  base = trimmedBlanks(base);
  // Cut where no UTF-8 sequence is split.
  std::size_t keep = std::min(base.size(), kBaseLength);
  while (keep > 0 && keep < base.size() &&
         (static_cast<unsigned char>(base[keep]) & 0xC0) == 0x80) {
    --keep;
  }
  base.resize(keep);
  while (!base.empty() && (base.front() == '.' || base.front() == ' ')) {
    base.erase(0, 1);
  }
  while (!base.empty() && (base.back() == '.' || base.back() == ' ')) {
    base.pop_back();
  }
  // A base that no number after it can make a name ("con.txt" stays a device).
  if (base.empty() || !profileNameProblem(base + "-2").empty()) {
    base = "profile";
  }
  const auto free = [&taken](const std::string& name) {
    return profileNameProblem(name).empty() &&
           std::none_of(taken.begin(), taken.end(), [&name](const std::string& other) {
             return sameIgnoringCase(other, name);
           });
  };
  if (free(base)) {
    return base;
  }
  for (int n = 2; n <= kLastNumber; ++n) {
    const std::string name = base + "-" + std::to_string(n);
    if (free(name)) {
      return name;
    }
  }
  return "";
}

std::string profilesFolder(const std::string& userDirectory) {
  return userDirectory.empty() ? "" : userDirectory + "/profiles";
}

MatchList parseMatchList(const std::string& text) {
  MatchList list;
  std::size_t start = 0;
  for (int number = 1; start < text.size(); ++number) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      end = text.size();
    }
    std::string line = text.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') {
      line.pop_back();
    }
    line = line.substr(0, line.find('#'));
    line = trimmedBlanks(line);
    if (line.empty()) {
      continue;
    }
    std::string why;
    if (line.size() > kMaxMatchLine) {
      why = "longer than " + std::to_string(kMaxMatchLine) + " bytes";
    } else if (std::any_of(line.begin(), line.end(), isSeparator)) {
      why = shown(line) +
            " has a folder in it: give the window class, or on Windows the program's file "
            "name alone (game.exe)";
    } else if (std::any_of(line.begin(), line.end(), isControl)) {
      why = shown(line) + " has a control character in it";
    }
    if (why.empty()) {
      list.names.push_back(line);
    } else {
      list.problems.push_back("line " + std::to_string(number) + " skipped: " + why);
    }
  }
  return list;
}

std::string joinedNames(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) {
    text += (text.empty() ? "" : ", ") + name;
  }
  return text;
}

bool namesMatch(const std::vector<std::string>& windowNames, const std::string& name) {
  return std::any_of(
      windowNames.begin(), windowNames.end(),
      [&name](const std::string& windowName) { return sameIgnoringCase(windowName, name); });
}

std::vector<ProfileFolder> readProfileFolders(const std::string& folder,
                                              std::vector<std::string>* skipped) {
  namespace fs = std::filesystem;
  std::vector<ProfileFolder> profiles;
  std::vector<std::string> names;
  std::error_code failed;
  if (folder.empty() || !fs::exists(fs::status(folder, failed))) {
    return profiles;
  }
  const auto skip = [skipped](const std::string& line) {
    if (skipped != nullptr) {
      skipped->push_back(line);
    }
  };
  fs::directory_iterator entry(folder, failed);
  if (failed) {
    skip("cannot read the profiles in " + folder + ": " + failed.message());
    return profiles;
  }
  std::size_t looked = 0;
  for (; entry != fs::directory_iterator(); entry.increment(failed)) {
    if (failed) {
      skip("cannot read on in " + folder + ": " + failed.message());
      break;
    }
    if (++looked > kMaxEntriesLooked) {
      skip("more than " + std::to_string(kMaxEntriesLooked) + " entries in " + folder +
           ": the rest not looked at");
      break;
    }
    std::error_code kind;
    if (!fs::is_directory(entry->status(kind))) {
      continue;
    }
    std::string name;
    if (!narrowName(entry->path(), name)) {
      skip("skipped a profile folder whose name this system cannot spell");
      continue;
    }
    const std::string problem = profileNameProblem(name);
    if (!problem.empty()) {
      skip("skipped the folder " + shown(name) + ": not a profile name (" + problem + ")");
      continue;
    }
    names.push_back(name);
  }
  std::sort(names.begin(), names.end(), nameBefore);
  if (names.size() > kMaxProfiles) {
    skip("more than " + std::to_string(kMaxProfiles) + " profiles: " + shown(names[kMaxProfiles]) +
         " and those after it not read");
    names.resize(kMaxProfiles);
  }
  for (const std::string& name : names) {
    ProfileFolder profile;
    profile.name = name;
    profile.path = folder + "/" + name;
    SmallFile file = readSmallFile(profile.path + "/" + kMatchFile);
    if (file.state == SmallFile::State::kSkipped || file.state == SmallFile::State::kFailed) {
      profile.matchProblem = file.why;
    } else if (file.state == SmallFile::State::kRead) {
      profile.match = parseMatchList(file.bytes);
      if (file.cut) {
        profile.match.problems.push_back("larger than " + std::to_string(kSmallFileLimit / 1024) +
                                         " KB, nothing after that read");
      }
    }
    profiles.push_back(std::move(profile));
  }
  return profiles;
}

}  // namespace vorlap
