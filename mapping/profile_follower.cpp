#include "mapping/profile_follower.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>

#include "log/event_log.h"
#include "mapping/file_replace.h"
#include "mapping/settings_file.h"

namespace vorlap {

namespace {

// Enough of a profile's classes to recognise it; match.txt has the rest.
constexpr std::size_t kClassesShown = 5;
// Lines said once per load; beyond this a window that many profiles match is not said again.
constexpr std::size_t kMostSaid = 256;

void logLine(const std::string& line) {
  eventLog().append((line + "\n").c_str());
}

std::string quotedList(const std::vector<std::string>& names) {
  std::string text;
  for (std::size_t i = 0; i < names.size() && i < kClassesShown; ++i) {
    text += (i == 0 ? "\"" : ", \"") + names[i] + "\"";
  }
  if (names.size() > kClassesShown) {
    text += " (+" + std::to_string(names.size() - kClassesShown) + " more)";
  }
  return text;
}

// A path as the log shows it, in the system's own separators.
std::string shownPath(const std::string& path) {
  return std::filesystem::path(path).lexically_normal().string();
}

}  // namespace

ProfileFollower::ProfileFollower(Platform& platform, const Configuration& defaults,
                                 MouseAssist& assist, ButtonMapper& player1, ButtonMapper& player2)
    : platform_(platform),
      defaults_(defaults),
      assist_(assist),
      player1_(player1),
      player2_(player2) {}

void ProfileFollower::load(const std::string& userDirectory) {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    std::vector<std::string> problems;
    const RememberedSettings settings = readSettings(userDirectory, &problems);
    followFocus_ = settings.followFocus;
    phonePage_ = settings.phonePage;
    for (const std::string& problem : problems) {
      logLine("settings: " + problem);
    }
    readProfiles(userDirectory);
    choose();
  }
  follow();
}

void ProfileFollower::readProfiles(const std::string& userDirectory) {
  userDirectory_ = userDirectory;
  saidForLoad_.clear();
  const std::string folder = profilesFolder(userDirectory);
  std::vector<std::string> skipped;
  std::vector<ProfileFolder> folders = readProfileFolders(folder, &skipped);
  profiles_.clear();
  std::vector<std::string> names;
  for (const ProfileFolder& found : folders) {
    names.push_back(found.name);
  }
  if (!folders.empty() || !skipped.empty()) {
    logLine("profiles in " + shownPath(folder) + ": " +
            (names.empty() ? "none" : joinedNames(names)));
  }
  for (const std::string& line : skipped) {
    logLine(" - " + line);
  }
  for (const ProfileFolder& found : folders) {
    Configuration& configuration = configurations_[found.name];
    const ProfileFiles files = loadProfileFiles(configuration, defaults_, found.path);
    profiles_.push_back({found.name, found.path, found.match.names, &configuration});

    std::string line = " - " + found.name + ": ";
    if (!found.match.names.empty()) {
      line += "for " + quotedList(found.match.names);
    } else {
      line += std::string("no window classes in ") + kMatchFile +
              ", chosen only with --profile=" + found.name;
    }
    line += files.read.empty() ? "; the default's files" : "; its own " + joinedNames(files.read);
    logLine(line);
    const std::string matchPath = shownPath(found.path + "/" + kMatchFile);
    if (!found.matchProblem.empty()) {
      logLine(" - cannot read " + matchPath + ": " + found.matchProblem);
    }
    for (const std::string& problem : found.match.problems) {
      logLine(" - " + matchPath + " " + problem);
    }
    for (const std::string& problem : files.problems) {
      logLine(" - " + problem);
    }
  }
  if (pinned_ && !isDefaultProfileName(*pinned_) &&
      std::none_of(profiles_.begin(), profiles_.end(),
                   [this](const Profile& profile) { return profile.name == *pinned_; })) {
    logLine("--profile=" + *pinned_ + ": no such profile in " + shownPath(folder) +
            "; the default is used");
  }
}

void ProfileFollower::pin(const std::string& name) {
  std::lock_guard<std::mutex> guard(mutex_);
  pinned_ = name;
  choose();
}

bool ProfileFollower::followsFocus() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return followFocus_;
}

bool ProfileFollower::phonePageRemembered() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return phonePage_;
}

bool ProfileFollower::setFollowFocus(bool on, std::string* error) {
  bool saved = false;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    followFocus_ = on;
    saved = saveSetting(userDirectory_, kFollowFocusSetting, on, error);
    choose();
  }
  follow();
  return saved;
}

std::string ProfileFollower::current() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return currentName_;
}

void ProfileFollower::setSwitchNotice(std::function<void()> notice) {
  std::lock_guard<std::mutex> guard(mutex_);
  switchNotice_ = std::move(notice);
}

bool ProfileFollower::pressTable(const std::string& name, int player, PressEntries* entries,
                                 std::string* file) const {
  std::lock_guard<std::mutex> guard(mutex_);
  if (isDefaultProfileName(name)) {
    *entries = defaults_.pressTables.entries(player);
    *file = defaults_.pressFile(player);
    return true;
  }
  for (const Profile& profile : profiles_) {
    if (profile.name == name) {
      *entries = profile.configuration->pressTables.entries(player);
      *file = profile.folder + "/" + (player == 2 ? kPress2File : kPress1File);
      return true;
    }
  }
  return false;
}

std::vector<ProfileSummary> ProfileFollower::profiles() const {
  std::lock_guard<std::mutex> guard(mutex_);
  std::vector<ProfileSummary> list;
  for (const Profile& profile : profiles_) {
    list.push_back({profile.name, profile.folder, profile.windowClasses});
  }
  return list;
}

bool ProfileFollower::createFromClass(const std::string& windowClass, std::string* name,
                                      std::string* error) {
  namespace fs = std::filesystem;
  std::string folder;
  std::string made;
  std::string user;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    user = userDirectory_;
    const MatchList line = parseMatchList(windowClass);
    if (line.names.size() != 1 || !line.problems.empty() || line.names[0] != windowClass) {
      *error = "\"" + windowClass + "\" cannot be a line of " + kMatchFile;
      return false;
    }
    folder = profilesFolder(userDirectory_);
    if (folder.empty()) {
      *error = noConfigFolder();
      return false;
    }
    std::vector<std::string> taken;
    for (const Profile& profile : profiles_) {
      taken.push_back(profile.name);
    }
    // A name may also be taken by a file, or a folder that is no profile.
    for (;;) {
      made = profileNameFor(windowClass, taken);
      std::error_code failed;
      if (made.empty()) {
        *error = "no free name for a profile of \"" + windowClass + "\" in " + shownPath(folder);
        return false;
      }
      if (!fs::exists(fs::symlink_status(folder + "/" + made, failed))) {
        break;
      }
      taken.push_back(made);
    }
  }
  const std::string path = folder + "/" + made + "/" + kMatchFile;
  std::string problem = makeFolderOf(path);
  if (!problem.empty()) {
    *error = problem;
    return false;
  }
  const std::string text =
      "# The windows of this profile: one window class a line (on Windows a program's file\n"
      "# name, such as game.exe); # starts a comment.\n" +
      windowClass + "\n";
  if (!replaceFile(path, text, error)) {
    return false;
  }
  *name = made;
  load(user);
  return true;
}

bool ProfileFollower::remove(const std::string& name, std::string* error) {
  namespace fs = std::filesystem;
  std::string folder;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    // Only a profile read is deleted, so no name can reach outside the profiles folder.
    if (std::none_of(profiles_.begin(), profiles_.end(),
                     [&name](const Profile& profile) { return profile.name == name; }) ||
        !profileNameProblem(name).empty()) {
      *error = "no profile named \"" + name + "\"";
      return false;
    }
    folder = profilesFolder(userDirectory_) + "/" + name;
  }
  std::error_code failed;
  if (fs::is_symlink(fs::symlink_status(folder, failed))) {
    // A profile that lives elsewhere: the link goes, what it leads to stays.
    fs::remove(folder, failed);
  } else {
    // With the setup window's unsaved changes kept for the profile.
    const std::string files[] = {kMatchFile,
                                 kClickFile,
                                 kPress1File,
                                 kPress2File,
                                 kColourFile,
                                 std::string(kPress1File) + kKeptSuffix,
                                 std::string(kPress2File) + kKeptSuffix};
    for (const std::string& file : files) {
      const fs::path path = fs::path(folder) / file;
      if (!fs::is_directory(fs::symlink_status(path, failed))) {
        fs::remove(path, failed);
      }
    }
    fs::remove(folder, failed);
  }
  std::string user;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    user = userDirectory_;
  }
  load(user);
  if (failed) {
    *error = "cannot delete " + shownPath(folder) + ": " + failed.message() +
             (failed == std::errc::directory_not_empty ? " (it holds files of its own)" : "");
    return false;
  }
  return true;
}

void ProfileFollower::focusChanged(const FocusedWindow& window) {
  std::lock_guard<std::mutex> guard(mutex_);
  focus_ = window;
  if (!window.unknown.empty()) {
    sayOnce("profiles cannot follow the focused window: " + window.unknown +
            "; --profile=NAME still chooses one");
  }
  choose();
}

void ProfileFollower::sayOnce(const std::string& line) {
  if (saidForRun_.insert(line).second) {
    logLine(line);
  }
}

ProfileFollower::Choice ProfileFollower::match(std::string* matchedName) {
  if (!followFocus_ || !focus_ || !focus_->unknown.empty()) {
    return -1;
  }
  Choice chosen = -1;
  std::vector<std::string> others;
  for (std::size_t i = 0; i < profiles_.size(); ++i) {
    for (const std::string& windowClass : profiles_[i].windowClasses) {
      if (!namesMatch(focus_->names, windowClass)) {
        continue;
      }
      if (chosen < 0) {
        chosen = static_cast<Choice>(i);
        // The window's own spelling of the name matched.
        for (const std::string& name : focus_->names) {
          if (namesMatch({name}, windowClass)) {
            *matchedName = name;
            break;
          }
        }
      } else {
        others.push_back(profiles_[i].name);
      }
      break;
    }
  }
  if (!others.empty()) {
    const std::string line = "profiles " + profiles_[chosen].name + ", " + joinedNames(others) +
                             " match " + focus_->kind + " \"" + *matchedName +
                             "\": " + profiles_[chosen].name + " is used, the first by name";
    if (saidForLoad_.size() < kMostSaid && saidForLoad_.insert(line).second) {
      logLine(line);
    }
  }
  return chosen;
}

void ProfileFollower::choose() {
  if (pinned_) {
    Choice chosen = -1;
    for (std::size_t i = 0; i < profiles_.size(); ++i) {
      if (profiles_[i].name == *pinned_) {
        chosen = static_cast<Choice>(i);
      }
    }
    use(chosen, "--profile");
    return;
  }
  std::string matchedName;
  const Choice chosen = match(&matchedName);
  use(chosen, chosen < 0 ? "" : focus_->kind + " \"" + matchedName + "\"");
}

void ProfileFollower::use(Choice choice, const std::string& why) {
  const Configuration& configuration = choice < 0 ? defaults_ : *profiles_[choice].configuration;
  const std::string name = choice < 0 ? kDefaultProfileName : profiles_[choice].name;
  // After a reload a profile may have another place: the pointers follow it in silence.
  player1_.useTables(configuration.pressTables);
  player2_.useTables(configuration.pressTables);
  assist_.useConfiguration(configuration);
  if (name != currentName_) {
    currentName_ = name;
    logLine("profile: " + name + (why.empty() || choice < 0 ? "" : " (" + why + ")"));
    if (switchNotice_) {
      switchNotice_();
    }
  }
}

bool ProfileFollower::startFollowing() {
  if (asked_ || pinned_ || !followFocus_ || profiles_.empty()) {
    return false;
  }
  asked_ = true;
  return true;
}

void ProfileFollower::follow() {
  bool start = false;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    start = startFollowing();
  }
  if (!start) {
    return;
  }
  const std::string problem =
      platform_.followFocus([this](const FocusedWindow& window) { focusChanged(window); });
  if (!problem.empty()) {
    std::lock_guard<std::mutex> guard(mutex_);
    sayOnce("profiles cannot follow the focused window: " + problem +
            "; --profile=NAME still chooses one");
  }
}

}  // namespace vorlap
