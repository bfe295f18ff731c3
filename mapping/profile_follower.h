#pragma once
// ProfileFollower: which configuration the players' presses and the colour detection use. The
// default (today's files) unless a profile's match.txt names the focused window, or
// --profile pins one. A switch takes effect at the next press; what is held when it comes goes
// up as it went down (ButtonMapper::useTables). Each switch is one log line:
// `profile: emulator (window class "my-emulator")`, `profile: default`.
//
// The calls below are for the GUI thread (start-up, reload_config, the setup window); the
// focus changes come from the platform's own thread. One lock guards the profiles and the
// choice; it is taken before the log's and no other, and is never held while the platform is
// asked to follow the focus (the recording backend answers on the calling thread).

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "mapping/button_mapper.h"
#include "mapping/config_files.h"
#include "mapping/mouse_assist.h"
#include "mapping/profiles.h"
#include "platform/platform.h"

namespace vorlap {

// A profile as the setup window lists it.
struct ProfileSummary {
  std::string name;
  // The folder, profiles/NAME in the user's configuration folder.
  std::string folder;
  // What its match.txt names.
  std::vector<std::string> windowClasses;
};

class ProfileFollower {
 public:
  // `defaults` is the configuration loadConfiguration fills; the mappers and `assist` are told
  // which configuration to use. All must outlive the follower, and it the platform's calls.
  ProfileFollower(Platform& platform, const Configuration& defaults, MouseAssist& assist,
                  ButtonMapper& player1, ButtonMapper& player2);
  ProfileFollower(const ProfileFollower&) = delete;
  ProfileFollower& operator=(const ProfileFollower&) = delete;

  // Reads the remembered settings and the profiles folder of `userDirectory` (profiles.h),
  // each profile over the default configuration as loadConfiguration last read it (so call
  // this after it), logs the profiles read and what was wrong with them, and chooses again.
  // While it follows the focus and there are profiles, the platform is asked to follow the
  // focus, once for the run; why it cannot is said once.
  void load(const std::string& userDirectory);

  // --profile=NAME: this profile from now on, whatever has the focus; "default" (any case)
  // for the default. A name that names no profile read is the default, said at each load.
  void pin(const std::string& name);

  // The "follow the focused window" setting, remembered in settings.txt (settings_file.h).
  // Setting it writes the file; false with why in `error` when that failed, and the setting
  // then holds only until the next load.
  bool followsFocus() const;
  bool setFollowFocus(bool on, std::string* error);
  // The "phone page" setting as the last load read it; the phone page's switch writes it
  // without telling the follower.
  bool phonePageRemembered() const;

  // The profile in use: its name, or "default".
  std::string current() const;
  // Called after each change of the profile in use, on the thread that made it (the GUI's,
  // or the platform's for a focus change), with the follower's lock held: it may only post a
  // wake-up and must not call the follower. Set it once, before load().
  void setSwitchNotice(std::function<void()> notice);
  // The profiles read by the last load, in their order.
  std::vector<ProfileSummary> profiles() const;

  // What the key editor edits of profile `name` ("default" for the default): the press table
  // of player 1 or 2 as it is used now, and the file a save writes. A profile's file is in its
  // folder, whether it has one yet or uses the default's table; the default's is
  // Configuration::pressFile. False when no profile of that name was read.
  bool pressTable(const std::string& name, int player, PressEntries* entries,
                  std::string* file) const;

  // A new profile for the windows of `windowClass` (a window class, or a program's file name):
  // profiles/NAME/match.txt naming it, NAME made from it (profileNameFor), then read as
  // load() reads. False with why in `error` when the class cannot be a match.txt line or the
  // folder or file cannot be made.
  bool createFromClass(const std::string& windowClass, std::string* name, std::string* error);
  // Deletes the profile: its match.txt and configuration files, then its folder; a folder
  // that holds other files is left with them, and that is an error. Read again as load() reads.
  bool remove(const std::string& name, std::string* error);

 private:
  struct Profile {
    std::string name;
    std::string folder;
    std::vector<std::string> windowClasses;
    const Configuration* configuration;
  };
  // -1 for the default.
  using Choice = int;

  void focusChanged(const FocusedWindow& window);
  // Call with the lock held.
  void readProfiles(const std::string& userDirectory);
  void choose();
  Choice match(std::string* matchedName);
  void use(Choice choice, const std::string& why);
  void sayOnce(const std::string& line);
  // Whether the platform should be asked to follow the focus now; marks it asked.
  bool startFollowing();
  void follow();

  Platform& platform_;
  const Configuration& defaults_;
  MouseAssist& assist_;
  ButtonMapper& player1_;
  ButtonMapper& player2_;

  mutable std::mutex mutex_;
  std::string userDirectory_;
  std::vector<Profile> profiles_;
  // The profiles' configurations: one per profile's name, never destroyed, since a press may
  // still read one after a reload (a reload writes each entry as loadConfiguration does); by
  // name, so that a profile new in the list never takes over the tables of one in use.
  std::map<std::string, Configuration> configurations_;
  std::optional<std::string> pinned_;
  bool followFocus_ = true;
  bool phonePage_ = false;
  bool asked_ = false;
  std::optional<FocusedWindow> focus_;
  std::string currentName_ = kDefaultProfileName;
  std::function<void()> switchNotice_;
  // Lines said once for the run (why the focus cannot be read), and those said once for each
  // load (two profiles for one window).
  std::set<std::string> saidForRun_;
  std::set<std::string> saidForLoad_;
};

}  // namespace vorlap
