#pragma once
// The setup window of VorlapWin: a key editor for each player's press table, the clients
// each player has seen with the phones paired with the phone page, and the profiles.
// Everything here runs on the GUI thread.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gui/profiles_tab.h"
#include "gui/wake_up.h"

class Fl_Box;
class Fl_Button;
class Fl_Group;
class Fl_Hold_Browser;
class Fl_Menu_Button;
class Fl_Scroll;
class Fl_Tabs;
class Fl_Widget;
class Fl_Window;

namespace vorlap {

struct Program;
namespace web {
class PairedDevices;
}

inline constexpr const char* kSetupWindowTitle = "VorlapWin setup";

// The controls, for the tests; all null until the window is made.
struct KeyEditorControls {
  Fl_Group* tab;
  // Says whose keys they are: the default's or a profile's.
  Fl_Box* hint;
  // One line a press-table entry, in entry order.
  Fl_Hold_Browser* entries;
  Fl_Box* chosen;
  Fl_Box* current;
  Fl_Menu_Button* pick;
  Fl_Button* clear;
  Fl_Button* save;
  Fl_Box* status;
};

struct SetupControls {
  Fl_Window* window;
  Fl_Tabs* tabs;
  // [0] player 1, [1] player 2.
  KeyEditorControls editors[2];
  Fl_Group* clientsTab;
  Fl_Scroll* clients;
  // The paired phones, a row each with its forget button.
  Fl_Scroll* phones;
  // The profile in use, between the clients and the phones.
  Fl_Box* clientsProfile;
  ProfilesTabControls profiles;
};

// The window with its tabs: a key editor for each player, the clients, the profiles. Made once, at
// the first time it is asked for, and kept for the life of the process like the main window:
// the slots tell it of their clients from their threads.
class SetupWindow {
 public:
  // `reload` reads the configuration files again, as reload_config does, after a save.
  // `phones` are the phone page's paired phones, which the clients tab lists.
  SetupWindow(Program& program, web::PairedDevices& phones, std::function<void()> reload);
  ~SetupWindow();
  SetupWindow(const SetupWindow&) = delete;
  SetupWindow& operator=(const SetupWindow&) = delete;

  // Shows and raises the window; the first time beside `beside` (the main window).
  void show(Fl_Window* beside);
  // After the configuration files or the profiles were read again: each editor without unsaved
  // changes shows the tables as they are now; the editors of a profile that is no more edit the
  // default's.
  void reloaded();
  // The profile in use changed.
  void switched();
  const SetupControls& controls() const { return controls_; }

  // The players whose key editor has changes that are not saved, in order.
  std::vector<int> unsavedPlayers() const;
  // Saves every editor's unsaved changes; false when one could not be saved, which its
  // editor and the log say.
  bool saveChanges();
  // The user let the unsaved changes go: the copies kept of them at an earlier end go too.
  void discardChanges();
  // For an end that cannot ask: each editor's unsaved changes are kept in its file's name
  // with ".unsaved" after it, and the log says where. An editor made at the next start takes
  // them from there as its unsaved changes, until a save or a discard.
  void keepChanges();

 private:
  class KeyEditor;
  class ClientsTab;

  // The key editors edit profile `name` from now on, unless the user keeps unsaved changes.
  bool chooseProfile(const std::string& name);
  void refreshClients();
  static void tabs_callback(Fl_Widget* widget, void* window);
  // The close box hides the window, and so does Escape unless the key editor in view has an
  // entry chosen: then Escape is the key for it, whichever control has the focus.
  static void window_callback(Fl_Widget* widget, void* window);

  Program& program_;
  std::function<void()> reload_;
  // The profile whose tables the key editors edit, "default" for the default's; the editors
  // and the profiles tab read it.
  std::string profile_;
  std::unique_ptr<KeyEditor> editors_[2];
  std::unique_ptr<ClientsTab> clients_;
  std::unique_ptr<ProfilesTab> profilesTab_;
  SetupControls controls_{};
  bool placed_ = false;
  // Any thread may post it: the players' clients or the paired phones changed.
  WakeUp clientsChanged_{[this] { refreshClients(); }};
};

}  // namespace vorlap
