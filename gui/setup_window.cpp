#include "gui/setup_window.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Hold_Browser.H>
#include <FL/Fl_Menu_Button.H>
#include <FL/Fl_Scroll.H>
#include <FL/Fl_Tabs.H>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "engine/program.h"
#include "gui/key_capture.h"
#include "gui/questions.h"
#include "gui/setup_tab.h"
#include "gui/window_icon.h"
#include "log/event_log.h"
#include "mapping/config_files.h"
#include "mapping/key_names.h"
#include "mapping/press_file.h"
#include "mapping/profiles.h"
#include "mapping/routing.h"
#include "net/pad_packet.h"
#include "net/sender_id.h"
#include "net/transport.h"
#include "web/paired_devices.h"

namespace vorlap {

namespace {

constexpr int kWidth = 520;
constexpr int kHeight = 430;
constexpr int kGap = 8;
// Columns of the entry list: number, what the entry does, its key.
constexpr int kEntryColumns[] = {30, 160, 0};
// Inside a tab: the entry list's top, the save button.
constexpr int kListTop = 28;
constexpr int kSaveHeight = 28;
// Entries the log lists by name after a save; the rest are counted.
constexpr int kLoggedEntries = 8;

std::string playerText(int player) {
  return "player " + std::to_string(player);
}

// Caps Lock and Num Lock are not counted, so EntryList takes them when they are pressed, like
// ordinary keys.
bool isModifierKey(int key) {
  switch (key) {
    case FL_Shift_L:
    case FL_Shift_R:
    case FL_Control_L:
    case FL_Control_R:
    case FL_Alt_L:
    case FL_Alt_R:
    case FL_Meta_L:
    case FL_Meta_R:
      return true;
    default:
      return false;
  }
}

// The entry list, which also takes the key pressed while an entry is chosen: every key, the
// arrows and Escape included, goes to the entry. A key pressed with Alt, Ctrl or the Windows
// key held is a shortcut of the window (Alt+C the clients tab) and goes on; a modifier counts
// as the key only when it is released without another key pressed meanwhile.
class EntryList : public Fl_Hold_Browser {
 public:
  // `captured` takes the FLTK key pressed while an entry is chosen.
  EntryList(int x, int y, int w, int h, std::function<void(int key)> captured)
      : Fl_Hold_Browser(x, y, w, h), captured_(std::move(captured)) {}
  int handle(int event) override;

 private:
  const std::function<void(int key)> captured_;
  int pendingModifier_ = 0;
};

int EntryList::handle(int event) {
  if ((event != FL_KEYBOARD && event != FL_KEYUP) || value() <= 0) {
    return Fl_Hold_Browser::handle(event);
  }
  const int key = Fl::event_key();
  if (isModifierKey(key)) {
    if (event == FL_KEYBOARD) {
      pendingModifier_ = key;
    } else if (pendingModifier_ == key) {
      pendingModifier_ = 0;
      captured_(key);
    }
    return 1;
  }
  if (event == FL_KEYUP) {
    return Fl_Hold_Browser::handle(event);
  }
  pendingModifier_ = 0;
  if ((Fl::event_state() & (FL_ALT | FL_CTRL | FL_META)) != 0) {
    return 0;
  }
  captured_(key);
  return 1;
}

// Left of the main window where there is room, else right of it; bottoms level, inside the
// work area.
void placeBeside(Fl_Window& window, const Fl_Window& beside) {
  int x = beside.x() - window.w() - kGap;
  if (x < Fl::x()) {
    x = std::min(beside.x() + beside.w() + kGap, Fl::x() + Fl::w() - window.w());
  }
  const int lowest = Fl::y() + Fl::h() - window.h();
  const int y =
      std::clamp(beside.y() + beside.h() - window.h(), Fl::y(), std::max(lowest, Fl::y()));
  window.position(std::max(x, Fl::x()), y);
}

// The age of a client's last datagram, as the clients tab shows it.
std::string ageText(ClientClock::duration age) {
  const long long seconds = std::chrono::duration_cast<std::chrono::seconds>(age).count();
  if (seconds < 60) {
    return std::to_string(seconds < 0 ? 0 : seconds) + " s ago";
  }
  if (seconds < 3600) {
    return std::to_string(seconds / 60) + " min ago";
  }
  return std::to_string(seconds / 3600) + " h ago";
}

// When a phone paired, in the machine's local time, to the minute.
std::string pairedText(std::int64_t seconds) {
  const std::time_t when = seconds;
  char text[32] = "";
  if (const std::tm* local = std::localtime(&when)) {
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", local);
  }
  return text;
}

// Joins the names of the held buttons with commas; a code without a name appears as "code" and its
// number.
std::string heldText(const std::vector<int>& codes) {
  if (codes.empty()) {
    return "nothing";
  }
  std::string text;
  for (const int code : codes) {
    const char* name = buttonName(code);
    text += (text.empty() ? "" : ", ") +
            (name != nullptr ? std::string(name) : "code " + std::to_string(code));
  }
  return text;
}

// The profile whose keys an earlier end kept unsaved, for the key editors to take up first:
// the default, or else the first profile by name with kept keys; the default when none has.
std::string profileWithKeptKeys(const ProfileFollower& profiles) {
  std::vector<std::string> names = {kDefaultProfileName};
  for (const ProfileSummary& profile : profiles.profiles()) {
    names.push_back(profile.name);
  }
  for (const std::string& name : names) {
    for (int player = 1; player <= 2; ++player) {
      PressEntries entries{};
      std::string file;
      std::error_code failed;
      if (profiles.pressTable(name, player, &entries, &file) && !file.empty() &&
          std::filesystem::is_regular_file(file + kKeptSuffix, failed)) {
        return name;
      }
    }
  }
  return kDefaultProfileName;
}

}  // namespace

// One player's tab: the 60 entries, the chosen one's key, and the save.
class SetupWindow::KeyEditor {
 public:
  // `profile` names whose tables it edits, "default" for the default's.
  KeyEditor(Program& program, int player, const std::function<void()>& reload,
            const std::string& profile)
      : program_(program), player_(player), reload_(reload), profile_(profile) {}

  void build(int x, int y, int w, int h) {
    controls_.tab = new Fl_Group(x, y, w, h);
    // "&" marks the tab's shortcut: Alt+1, Alt+2.
    controls_.tab->copy_label(("player &" + std::to_string(player_)).c_str());
    controls_.hint = new Fl_Box(x + 10, y + 6, kTabListWidth, 20);
    controls_.hint->labelsize(12);
    controls_.hint->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE | FL_ALIGN_CLIP);
    auto* list = new EntryList(x + 10, y + kListTop, kTabListWidth, h - kListTop - 40,
                               [this](int key) { captured(key); });
    list->textsize(12);
    list->column_widths(kEntryColumns);
    list->column_char('\t');
    list->callback(chosen_callback, this);
    list->when(FL_WHEN_CHANGED);
    controls_.entries = list;

    const int side = x + kTabSideX;
    const int sideWidth = w - kTabSideX - 10;
    controls_.chosen = new Fl_Box(side, y + kListTop, sideWidth, 24);
    controls_.chosen->labelfont(FL_HELVETICA_BOLD);
    controls_.chosen->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE);
    controls_.current = new Fl_Box(side, y + kListTop + 24, sideWidth, 20);
    controls_.current->labelsize(12);
    controls_.current->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE);
    auto* how = new Fl_Box(side, y + kListTop + 48, sideWidth, 34,
                           "Press a key to set it,\nor pick one here:");
    how->labelsize(12);
    how->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE | FL_ALIGN_TOP);
    controls_.pick = new Fl_Menu_Button(side, y + kListTop + 86, sideWidth, 25, "pick a key");
    controls_.pick->labelsize(13);
    addKeyNames(controls_.pick);
    controls_.clear = new Fl_Button(side, y + kListTop + 117, sideWidth, 25, "Clear");
    controls_.clear->labelsize(13);
    controls_.clear->tooltip("back to 0: the default key, or nothing for an entry without one");
    controls_.clear->callback(clear_callback, this);

    controls_.save = new Fl_Button(side, y + h - 40 - kSaveHeight, sideWidth, kSaveHeight, "Save");
    controls_.save->callback(save_callback, this);
    controls_.status = new Fl_Box(x + 10, y + h - 34, w - 20, 28);
    controls_.status->labelsize(11);
    controls_.status->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE | FL_ALIGN_WRAP);
    controls_.tab->end();
    load();
  }

  const KeyEditorControls& controls() const { return controls_; }
  const PressEntries& entries() const { return entries_; }

  // The tables as loaded, unless the user has changes that are not saved yet.
  void reloaded() {
    if (!changed_) {
      load();
    }
  }

  // The tables of the profile as loaded, unsaved changes or not, or the changes an earlier
  // run kept for them.
  void load() {
    if (!program_.profiles.pressTable(profile_, player_, &entries_, &path_)) {
      program_.profiles.pressTable(kDefaultProfileName, player_, &entries_, &path_);
    }
    changed_ = false;
    const std::string hint = profile_ == kDefaultProfileName
                                 ? std::string("Choose an entry, then press a key.")
                                 : "Profile " + profile_ + ": choose an entry, then press a key.";
    controls_.hint->copy_label(hint.c_str());
    EntryList& list = *static_cast<EntryList*>(controls_.entries);
    const int chosen = list.value();
    list.clear();
    for (int index = 0; index < kPressEntries; ++index) {
      list.add(rowText(index).c_str());
    }
    list.value(chosen);
    showChosen();
    showStatus(path_.empty() ? "Save cannot write: " + noConfigFolder() + "."
                             : "Save writes " + absolutePath(path_) + ".",
               path_.empty());
    takeUpKept();
  }

  bool changed() const { return changed_; }
  // Whether Escape now is a key for the chosen entry.
  bool takesKeys() const { return controls_.tab->visible_r() != 0 && chosenEntry() >= 0; }
  bool saveChanges() { return !changed_ || save(); }

  void discardChanges() {
    if (const std::string kept = keptPath(); !kept.empty()) {
      std::error_code ignored;
      std::filesystem::remove(kept, ignored);
    }
  }

  void keepChanges() {
    if (!changed_) {
      return;
    }
    const std::string kept = keptPath();
    std::string error = noConfigFolder();
    if (!kept.empty() && savePressFile(kept, player_, entries_, &error)) {
      eventLog().append(("setup: " + playerText(player_) + "'s keys were not saved; kept in " +
                         absolutePath(kept) +
                         ", which the setup window takes up at the next start\n")
                            .c_str());
      return;
    }
    eventLog().append(("setup: " + playerText(player_) +
                       "'s keys were not saved and could not be kept: " + error + "\n")
                          .c_str());
  }

  // A key pressed while an entry is chosen.
  void captured(int fltkKey) {
    const char* name = keyNameOfFltkKey(fltkKey);
    if (name == nullptr) {
      showStatus("That key has no name here: pick one from the list.", false);
      return;
    }
    set(*keyValue(name));
  }

 private:
  int chosenEntry() const { return controls_.entries->value() - 1; }

  // Where the unsaved changes are kept for an end that cannot ask; empty where nothing can be
  // saved.
  std::string keptPath() const { return path_.empty() ? path_ : path_ + kKeptSuffix; }

  // Changes an earlier run kept are this editor's unsaved changes again.
  void takeUpKept() {
    const std::string kept = keptPath();
    if (kept.empty() || !readPressFile(kept, player_, entries_)) {
      return;
    }
    changed_ = true;
    for (int index = 0; index < kPressEntries; ++index) {
      controls_.entries->text(index + 1, rowText(index).c_str());
    }
    showChosen();
    showStatus("Not saved yet: the keys left unsaved when VorlapWin last ended, kept in " +
                   absolutePath(kept) + ". Save writes them.",
               false);
  }

  // The key of an entry: its name, its number where it has none, or what 0 means there.
  std::string keyText(int index) const {
    const std::int32_t value = entries_[index];
    // 0 has two meanings. For a plain button it stands for the player's default key, and for the
    // entries after those it stands for no key. The default's name is appended without a null
    // test, so every key in kDefaultKeys must have a name.
    if (value == 0) {
      if (index < kPlainButtonCount) {
        return std::string("default (") + keyName(kDefaultKeys[player_ - 1][index]) + ")";
      }
      return "none";
    }
    const char* name = keyName(value);
    return name != nullptr ? name : std::to_string(value);
  }

  // The tabs split the row into the three columns of the list.
  std::string rowText(int index) const {
    return std::to_string(index) + "\t" + pressEntryMeaning(index) + "\t" + keyText(index);
  }

  // Brings the side column into line with the list. With no entry chosen, the pick and clear
  // buttons are deactivated, as there is nothing they could change.
  void showChosen() {
    const int index = chosenEntry();
    if (index < 0) {
      controls_.chosen->copy_label("No entry chosen");
      controls_.current->copy_label("");
      controls_.pick->deactivate();
      controls_.clear->deactivate();
      return;
    }
    controls_.chosen->copy_label(pressEntryMeaning(index).c_str());
    controls_.current->copy_label(("key: " + keyText(index)).c_str());
    controls_.pick->activate();
    controls_.clear->activate();
  }

  void showStatus(const std::string& text, bool failed) {
    showTabStatus(*controls_.status, text, failed);
  }

  void set(std::int32_t value) {
    const int index = chosenEntry();
    if (index < 0) {
      return;
    }
    entries_[index] = value;
    changed_ = true;
    controls_.entries->text(index + 1, rowText(index).c_str());
    showChosen();
    showStatus("Not saved yet: Save writes the table.", false);
  }

  // The key names, each under the heading of its group.
  void addKeyNames(Fl_Menu_Button* menu) {
    for (std::size_t i = 0; i < keyNameCount(); ++i) {
      const KeyName& key = keyNames()[i];
      std::string path = std::string(key.group) + "/";
      // A backslash makes FLTK take the next character literally, and FLTK drops it from the
      // stored label. "kp/" is added as "kp\/" and its item is labelled "kp/", which picked can
      // pass to keyValue as it is.
      for (const char* c = key.name; *c != '\0'; ++c) {
        // "/" would open a submenu and "&" mark a shortcut.
        if (*c == '/' || *c == '&' || *c == '\\' || *c == '_') {
          path += '\\';
        }
        path += *c;
      }
      menu->add(path.c_str(), 0, picked_callback, this);
    }
  }

  void picked(const char* name) {
    if (const std::optional<std::int32_t> value = keyValue(name)) {
      set(*value);
    }
    // Gives the keyboard back to the list; otherwise the next key would go to the menu button and
    // not to the chosen entry.
    controls_.entries->take_focus();
  }

  bool save() {
    // A copy: the reload after the save loads the tables again.
    const std::string path = path_;
    const std::string shown = absolutePath(path);
    std::string error;
    if (!savePressFile(path, player_, entries_, &error)) {
      eventLog().append(("setup: " + playerText(player_) + "'s keys not saved: " + error +
                         (path.empty() ? "" : "; " + shown + " is as it was") + "\n")
                            .c_str());
      showStatus("Not saved: " + error + (path.empty() ? "." : ". The old file is as it was."),
                 true);
      return false;
    }
    eventLog().append(("setup: wrote " + playerText(player_) + "'s 60 entries to " + shown + ": " +
                       savedSummary() + "\n")
                          .c_str());
    discardChanges();
    changed_ = false;
    reload_();
    showStatus("Saved to " + shown + " and read again.", false);
    return true;
  }

  // The entries that are not 0, by what they do and their key.
  std::string savedSummary() const {
    std::string text;
    int listed = 0;
    int more = 0;
    for (int index = 0; index < kPressEntries; ++index) {
      if (entries_[index] == 0) {
        continue;
      }
      if (listed == kLoggedEntries) {
        ++more;
        continue;
      }
      text += (listed == 0 ? "" : ", ") + pressEntryMeaning(index) + " " + keyText(index);
      ++listed;
    }
    if (listed == 0) {
      return "every entry 0 (default keys)";
    }
    return more > 0 ? text + " (+" + std::to_string(more) + " more)" : text;
  }

  static void chosen_callback(Fl_Widget*, void* editor) {
    static_cast<KeyEditor*>(editor)->showChosen();
  }
  // The next key pressed goes to the entry again, as after a pick.
  static void clear_callback(Fl_Widget*, void* editor) {
    auto* self = static_cast<KeyEditor*>(editor);
    self->set(0);
    self->controls_.entries->take_focus();
  }
  static void save_callback(Fl_Widget*, void* editor) { static_cast<KeyEditor*>(editor)->save(); }
  static void picked_callback(Fl_Widget* widget, void* editor) {
    const Fl_Menu_Item* item = static_cast<Fl_Menu_Button*>(widget)->mvalue();
    if (item != nullptr && item->label() != nullptr) {
      static_cast<KeyEditor*>(editor)->picked(item->label());
    }
  }

  Program& program_;
  const int player_;
  const std::function<void()>& reload_;
  const std::string& profile_;
  PressEntries entries_{};
  // The file a save writes.
  std::string path_;
  bool changed_ = false;
  KeyEditorControls controls_{};
};

// The clients tab: for each player, one row per client with its release button, and under
// them the paired phones, each with its forget button. Rebuilt when the slots say their
// clients changed, or the phones changed; while the tab is on screen and lists a client, the
// ages are brought up to date once a second, and nothing runs otherwise.
class SetupWindow::ClientsTab {
 public:
  ClientsTab(Program& program, web::PairedDevices& phones) : program_(program), phones_(phones) {}

  void build(int x, int y, int w, int h) {
    group_ = new Fl_Group(x, y, w, h, "&clients");
    auto* hint =
        new Fl_Box(x + 10, y + 6, w - 20, 20,
                   "Who sends to each player and what it holds; \"release\" lets go of it.");
    hint->labelsize(12);
    hint->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE | FL_ALIGN_CLIP);
    static constexpr const char* kHeadings[] = {"client", "presence", "last sent", "holds"};
    for (int column = 0; column < 4; ++column) {
      auto* heading = new Fl_Box(x + 12 + kColumns[column], y + 28,
                                 kColumns[column + 1] - kColumns[column], 18, kHeadings[column]);
      // At 11 a heading ends far enough inside its column to read apart from the next.
      heading->labelsize(11);
      heading->labelfont(FL_HELVETICA_BOLD);
      heading->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE);
    }
    // The profile in use sits between the clients and the paired phones.
    const int clientsHeight = h - 58 - kPhonesHeight - kProfileHeight;
    scroll_ = new Fl_Scroll(x + 10, y + 48, w - 20, clientsHeight);
    scroll_->type(Fl_Scroll::VERTICAL);
    scroll_->box(FL_DOWN_BOX);
    scroll_->end();
    profile_ = new Fl_Box(x + 10, y + 48 + clientsHeight + 2, w - 20, kProfileHeight - 2);
    profile_->labelsize(12);
    profile_->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE | FL_ALIGN_CLIP);
    const int phonesTop = y + h - 10 - kPhonesHeight;
    auto* phonesHeading =
        new Fl_Box(x + 12, phonesTop + 4, w - 24, 18,
                   "paired phones (\"forget\": it pairs again only with the code)");
    phonesHeading->labelsize(12);
    phonesHeading->labelfont(FL_HELVETICA_BOLD);
    phonesHeading->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE);
    phonesScroll_ = new Fl_Scroll(x + 10, phonesTop + 24, w - 20, kPhonesHeight - 24);
    phonesScroll_->type(Fl_Scroll::VERTICAL);
    phonesScroll_->box(FL_DOWN_BOX);
    phonesScroll_->end();
    group_->end();
    switched();
  }

  Fl_Group* group() const { return group_; }
  Fl_Scroll* scroll() const { return scroll_; }
  Fl_Scroll* phones() const { return phonesScroll_; }
  Fl_Box* profile() const { return profile_; }

  // The profile in use changed.
  void switched() {
    profile_->copy_label(("profile in use: " + program_.profiles.current()).c_str());
  }

  // Shows the clients as the slots report them now, if the tab is on screen.
  void refresh() {
    if (group_->visible_r() == 0) {
      return;
    }
    std::vector<ClientView> clients[2] = {program_.slot(1).clients(), program_.slot(2).clients()};
    if (headers_[0] == nullptr || !sameRows(clients)) {
      rebuild(clients);
    }
    bool anyHeard = false;
    for (Row& row : rows_) {
      const ClientView& client = clients[row.target->player - 1][row.index];
      row.presence->copy_label(client.presence ? "yes" : "no");
      row.age->copy_label(client.heard ? ageText(client.sinceLastSent).c_str() : "nothing yet");
      const std::string held = heldText(client.held);
      row.held->copy_label(held.c_str());
      row.held->copy_tooltip(held.c_str());
      anyHeard = anyHeard || client.heard;
    }
    for (int player = 1; player <= 2; ++player) {
      headers_[player - 1]->copy_label(headerText(player, clients[player - 1].size()).c_str());
    }
    scroll_->redraw();
    showPhones();
    if (anyHeard && !ticking_) {
      ticking_ = true;
      Fl::add_timeout(1.0, age_tick_callback, this);
    }
  }

 private:
  static constexpr int kRowHeight = 22;
  // Column starts inside a row, then the row's end before the release button: the first
  // holds a page's socket, its address, port and "(stream)", whole.
  static constexpr int kColumns[] = {0, 185, 250, 320, 410};
  // The paired phones' part of the tab, at its bottom: a heading and four rows on screen.
  static constexpr int kPhonesHeight = 24 + 4 * kRowHeight + 4;
  static constexpr int kProfileHeight = 22;
  // The phone, when it paired, where from, then the row's end before the forget button.
  static constexpr int kPhoneColumns[] = {0, 115, 240, 410};

  struct Target {
    ClientsTab* tab;
    int player;
    SenderId sender;
  };
  // One client's line. The boxes belong to scroll_, so these pointers are good only until rebuild
  // clears it.
  struct Row {
    std::unique_ptr<Target> target;
    std::size_t index;
    bool heard;
    Fl_Box* presence;
    Fl_Box* age;
    Fl_Box* held;
  };

  std::string headerText(int player, std::size_t clients) const {
    const std::string text = "player " + std::to_string(player);
    if (!program_.slot(player).engine().currentRun()) {
      return text + ": stopped";
    }
    // Only the low 16 bits are shown, so a port held as a negative 16-bit number still reads
    // correctly: -15536 would show as 50000.
    return text + ", port " + std::to_string(program_.slot(player).engine().port() & 0xFFFF) +
           (clients == 0 ? ": no client yet" : "");
  }

  bool sameRows(const std::vector<ClientView> (&clients)[2]) const {
    if (rows_.size() != clients[0].size() + clients[1].size()) {
      return false;
    }
    std::size_t at = 0;
    for (int player = 1; player <= 2; ++player) {
      for (const ClientView& client : clients[player - 1]) {
        const Row& row = rows_[at++];
        if (row.target->player != player || row.target->sender != client.sender ||
            row.heard != client.heard) {
          return false;
        }
      }
    }
    return true;
  }

  void rebuild(const std::vector<ClientView> (&clients)[2]) {
    scroll_->clear();
    rows_.clear();
    const int x = scroll_->x() + 2;
    int y = scroll_->y() + 2;
    scroll_->begin();
    for (int player = 1; player <= 2; ++player) {
      headers_[player - 1] = new Fl_Box(x, y, kColumns[4], kRowHeight);
      headers_[player - 1]->labelsize(12);
      headers_[player - 1]->labelfont(FL_HELVETICA_BOLD);
      headers_[player - 1]->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE);
      y += kRowHeight;
      for (std::size_t index = 0; index < clients[player - 1].size(); ++index) {
        const ClientView& client = clients[player - 1][index];
        Row row{std::make_unique<Target>(Target{this, player, client.sender}),
                index,
                client.heard,
                nullptr,
                nullptr,
                nullptr};
        // A web page's socket says so after its address and port.
        const std::string address =
            client.heard ? describe(client.sender) : net::dottedQuad(client.sender.address);
        auto* box = new Fl_Box(x + kColumns[0], y, kColumns[1] - kColumns[0], kRowHeight);
        box->copy_label(address.c_str());
        Fl_Box** cells[] = {&row.presence, &row.age, &row.held};
        for (int column = 1; column < 4; ++column) {
          *cells[column - 1] = new Fl_Box(x + kColumns[column], y,
                                          kColumns[column + 1] - kColumns[column], kRowHeight);
        }
        for (Fl_Box* cell : {box, row.presence, row.age, row.held}) {
          cell->labelsize(12);
          cell->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE | FL_ALIGN_CLIP);
        }
        if (client.heard) {
          auto* release = new Fl_Button(x + kColumns[4] + 4, y + 1, 60, kRowHeight - 2, "release");
          release->labelsize(12);
          release->tooltip("let go of what this client holds, as its goodbye would");
          release->callback(release_callback, row.target.get());
        }
        rows_.push_back(std::move(row));
        y += kRowHeight;
      }
    }
    scroll_->end();
  }

  static void age_tick_callback(void* tab) {
    auto* clients = static_cast<ClientsTab*>(tab);
    clients->ticking_ = false;
    clients->refresh();
  }

  // The phones as they are now, rows rebuilt only when the list changed.
  void showPhones() {
    const std::vector<web::PairedDevice> phones = phones_.list();
    const bool same = phonesShown_ && phones.size() == phoneRows_.size() &&
                      std::equal(phones.begin(), phones.end(), phoneRows_.begin(),
                                 [](const web::PairedDevice& phone, const auto& row) {
                                   return phone.hash == row->hash;
                                 });
    if (same) {
      return;
    }
    phonesShown_ = true;
    phoneRows_.clear();
    phonesScroll_->clear();
    const int x = phonesScroll_->x() + 2;
    int y = phonesScroll_->y() + 2;
    phonesScroll_->begin();
    if (phones.empty()) {
      auto* none = new Fl_Box(x, y, kPhoneColumns[3], kRowHeight,
                              "none yet: a phone pairs with the phone page's code");
      none->labelsize(12);
      none->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE);
    }
    for (std::size_t i = 0; i < phones.size(); ++i) {
      const web::PairedDevice& phone = phones[i];
      const std::string cells[] = {"phone " + phone.name(), pairedText(phone.pairedAt),
                                   "from " + phone.address};
      for (int column = 0; column < 3; ++column) {
        auto* cell = new Fl_Box(x + kPhoneColumns[column], y,
                                kPhoneColumns[column + 1] - kPhoneColumns[column], kRowHeight);
        cell->copy_label(cells[column].c_str());
        cell->labelsize(12);
        cell->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE | FL_ALIGN_CLIP);
      }
      auto* forget = new Fl_Button(x + kPhoneColumns[3] + 4, y + 1, 60, kRowHeight - 2, "forget");
      forget->labelsize(12);
      forget->tooltip("this phone's page no longer opens without the pairing code");
      phoneRows_.push_back(std::make_unique<PhoneRow>(PhoneRow{this, phone.hash}));
      forget->callback(forget_callback, phoneRows_.back().get());
      y += kRowHeight;
    }
    phonesScroll_->end();
    phonesScroll_->redraw();
  }

  static void forget_callback(Fl_Widget*, void* data) {
    // Copies: the rebuild below takes the row away.
    const PhoneRow& row = *static_cast<PhoneRow*>(data);
    ClientsTab* tab = row.tab;
    const std::string hash = row.hash;
    std::string error;
    const std::string name = hash.substr(0, 8);
    if (tab->phones_.forget(hash, &error)) {
      eventLog().append(
          ("web: phone " + name + " is forgotten; it pairs again with the code\n").c_str());
    } else {
      eventLog().append(
          ("web: phone " + name + " is forgotten until the program ends: " + error + "\n").c_str());
    }
    tab->showPhones();
  }

  static void release_callback(Fl_Widget*, void* data) {
    const Target& target = *static_cast<Target*>(data);
    // A copy: the release's change notice may rebuild the rows, and the target with them.
    const SenderId sender = target.sender;
    target.tab->program_.slot(target.player).releaseClient(sender);
  }

  Program& program_;
  web::PairedDevices& phones_;
  Fl_Group* group_ = nullptr;
  Fl_Scroll* scroll_ = nullptr;
  Fl_Box* profile_ = nullptr;
  Fl_Scroll* phonesScroll_ = nullptr;
  // The phones shown, one a row, which the forget buttons name.
  struct PhoneRow {
    ClientsTab* tab;
    std::string hash;
  };
  std::vector<std::unique_ptr<PhoneRow>> phoneRows_;
  bool phonesShown_ = false;
  Fl_Box* headers_[2] = {};
  std::vector<Row> rows_;
  bool ticking_ = false;
};

SetupWindow::SetupWindow(Program& program, web::PairedDevices& phones, std::function<void()> reload)
    : program_(program),
      reload_(std::move(reload)),
      profile_(profileWithKeptKeys(program.profiles)),
      clients_(std::make_unique<ClientsTab>(program, phones)),
      profilesTab_(std::make_unique<ProfilesTab>(
          program, profile_, [this](const std::string& name) { return chooseProfile(name); },
          [this](const std::string& name) {
            return name == profile_ ? unsavedPlayers() : std::vector<int>{};
          },
          [this] { reloaded(); })) {
  // The editors and the profiles tab keep references to reload_ and profile_, which live as
  // long as the window.
  for (int player = 1; player <= 2; ++player) {
    editors_[player - 1] = std::make_unique<KeyEditor>(program, player, reload_, profile_);
  }
  auto* window = new Fl_Double_Window(kWidth, kHeight);
  window->label(kSetupWindowTitle);
  window->xclass(kVorlapWinWindowClass);
  setWindowIcon(window);
  controls_.window = window;
  controls_.tabs = new Fl_Tabs(5, 5, kWidth - 10, kHeight - 10);
  const int top = 30;
  const int w = kWidth - 10;
  const int h = kHeight - 10 - (top - 5);
  for (const std::unique_ptr<KeyEditor>& editor : editors_) {
    editor->build(5, top, w, h);
  }
  clients_->build(5, top, w, h);
  controls_.clientsTab = clients_->group();
  controls_.clients = clients_->scroll();
  controls_.phones = clients_->phones();
  controls_.clientsProfile = clients_->profile();
  profilesTab_->build(5, top, w, h);
  controls_.profiles = profilesTab_->controls();
  controls_.tabs->end();
  controls_.tabs->callback(tabs_callback, this);
  window->end();
  window->callback(window_callback, this);
  for (int player = 0; player < 2; ++player) {
    controls_.editors[player] = editors_[player]->controls();
  }
  program.player1.setClientsNotice([this](int) { clientsChanged_.post(); });
  program.player2.setClientsNotice([this](int) { clientsChanged_.post(); });
  phones.addListener([this] { clientsChanged_.post(); });
}

SetupWindow::~SetupWindow() = default;

void SetupWindow::show(Fl_Window* beside) {
  Fl_Window* window = controls_.window;
  if (!placed_ && beside != nullptr) {
    placeBeside(*window, *beside);
  }
  placed_ = true;
  window->show();
  clients_->refresh();
}

void SetupWindow::reloaded() {
  bool gone = profile_ != kDefaultProfileName;
  for (const ProfileSummary& profile : program_.profiles.profiles()) {
    gone = gone && profile.name != profile_;
  }
  if (gone) {
    profile_ = kDefaultProfileName;
  }
  for (const std::unique_ptr<KeyEditor>& editor : editors_) {
    if (gone) {
      editor->load();
    } else {
      editor->reloaded();
    }
  }
  profilesTab_->reloaded();
}

void SetupWindow::switched() {
  clients_->switched();
  profilesTab_->switched();
}

bool SetupWindow::chooseProfile(const std::string& name) {
  const std::vector<int> players = unsavedPlayers();
  if (!players.empty()) {
    const std::string next =
        "the key editors take " +
        (name == kDefaultProfileName ? std::string("the default's keys") : name + "'s keys");
    switch (askAboutUnsaved(unsavedQuestion(players, next), *controls_.window)) {
      case UnsavedAnswer::kSave:
        if (!saveChanges()) {
          return false;
        }
        break;
      case UnsavedAnswer::kDiscard:
        discardChanges();
        break;
      case UnsavedAnswer::kCancel:
        return false;
    }
  }
  profile_ = name;
  for (const std::unique_ptr<KeyEditor>& editor : editors_) {
    editor->load();
  }
  return true;
}

std::vector<int> SetupWindow::unsavedPlayers() const {
  std::vector<int> players;
  for (int player = 1; player <= 2; ++player) {
    if (editors_[player - 1]->changed()) {
      players.push_back(player);
    }
  }
  return players;
}

bool SetupWindow::saveChanges() {
  bool saved = true;
  for (const std::unique_ptr<KeyEditor>& editor : editors_) {
    saved = editor->saveChanges() && saved;
  }
  return saved;
}

void SetupWindow::discardChanges() {
  for (const std::unique_ptr<KeyEditor>& editor : editors_) {
    editor->discardChanges();
  }
}

void SetupWindow::keepChanges() {
  for (const std::unique_ptr<KeyEditor>& editor : editors_) {
    editor->keepChanges();
  }
}

void SetupWindow::window_callback(Fl_Widget* widget, void* window) {
  auto* self = static_cast<SetupWindow*>(window);
  if (Fl::event() == FL_SHORTCUT && Fl::event_key() == FL_Escape) {
    for (const std::unique_ptr<KeyEditor>& editor : self->editors_) {
      if (editor->takesKeys()) {
        editor->captured(FL_Escape);
        return;
      }
    }
  }
  widget->hide();
}

void SetupWindow::refreshClients() {
  clients_->refresh();
}

void SetupWindow::tabs_callback(Fl_Widget*, void* window) {
  static_cast<SetupWindow*>(window)->refreshClients();
}

}  // namespace vorlap
