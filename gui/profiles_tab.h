#pragma once
// The profiles tab of VorlapWin's setup window: the profiles with the windows they are for,
// which of them the key editors edit, `new from a window`, `delete`, and the "follow the
// focused window" switch. Everything here runs on the GUI thread but the pick's answer, which
// comes from the platform's thread through a wake-up of the GUI thread.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "gui/wake_up.h"
#include "platform/platform.h"

class Fl_Box;
class Fl_Button;
class Fl_Check_Button;
class Fl_Group;
class Fl_Hold_Browser;
class Fl_Widget;

namespace vorlap {

struct Program;

// The controls, for the tests.
struct ProfilesTabControls {
  Fl_Group* tab;
  // "default" first, then one line a profile: its name, then the windows its match.txt names.
  Fl_Hold_Browser* list;
  Fl_Box* inUse;
  Fl_Button* fromWindow;
  Fl_Button* remove;
  Fl_Check_Button* follow;
  Fl_Box* status;
};

class ProfilesTab {
 public:
  // `chosen` is the profile the key editors edit ("default" for the default), kept by the
  // caller for the life of the tab. `choose` makes them edit profile `name` and says whether
  // they now do: the user may keep unsaved changes instead. `unsavedOf` names the
  // players whose key editors hold unsaved changes to profile `name`'s keys. `changed` is
  // called after this tab made or deleted a profile, when the profiles have been read again;
  // it calls reloaded().
  ProfilesTab(Program& program, const std::string& chosen,
              std::function<bool(const std::string& name)> choose,
              std::function<std::vector<int>(const std::string& name)> unsavedOf,
              std::function<void()> changed);
  ~ProfilesTab();
  ProfilesTab(const ProfilesTab&) = delete;
  ProfilesTab& operator=(const ProfilesTab&) = delete;

  void build(int x, int y, int w, int h);
  const ProfilesTabControls& controls() const { return controls_; }

  // After the profiles were read again: the list as it is now, with the profile the editors
  // edit marked; the switch as remembered.
  void reloaded();
  // The profile in use changed.
  void switched();

 private:
  void showList();
  void showStatus(const std::string& text, bool failed);
  // The profile of a line of the list; empty for none.
  std::string nameAt(int line) const;

  void chosen();
  void fromWindow();
  // The platform's thread: how the pick ended.
  void picked(const PickedWindow& window);
  // The GUI thread: the pick's answer, if one came.
  void takePicked();
  void makeFrom(const PickedWindow& window);
  void remove();
  void follow();

  static void chosen_callback(Fl_Widget*, void* tab);
  static void from_window_callback(Fl_Widget*, void* tab);
  static void remove_callback(Fl_Widget*, void* tab);
  static void follow_callback(Fl_Widget*, void* tab);

  Program& program_;
  const std::string& chosen_;
  const std::function<bool(const std::string&)> choose_;
  const std::function<std::vector<int>(const std::string&)> unsavedOf_;
  const std::function<void()> changed_;
  ProfilesTabControls controls_{};
  // The profiles as the list shows them, in its order after "default".
  std::vector<std::string> names_;
  // How the pick ended, from the platform's thread to the GUI thread.
  std::mutex pickMutex_;
  std::optional<PickedWindow> picked_;
  WakeUp pickEnded_{[this] { takePicked(); }};
};

}  // namespace vorlap
