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
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>

#include "engine/program.h"
#include "gui/control_actions.h"
#include "gui/key_capture.h"
#include "gui/window_icon.h"
#include "log/event_log.h"
#include "mapping/key_names.h"
#include "mapping/press_file.h"
#include "mapping/routing.h"

namespace vorlap {

namespace {

constexpr int kWidth = 520;
constexpr int kHeight = 430;
constexpr int kGap = 8;
// Columns of the entry list: number, what the entry does, its key.
constexpr int kEntryColumns[] = {30, 160, 0};
// Entries the log lists by name after a save; the rest are counted.
constexpr int kLoggedEntries = 8;

std::string absolutePath(const std::string& path) {
  std::error_code failed;
  const std::filesystem::path absolute = std::filesystem::absolute(path, failed);
  return failed ? path : absolute.lexically_normal().string();
}

std::string playerText(int player) {
  return "player " + std::to_string(player);
}

class KeyEditor;

// The entry list, which also takes the key pressed while an entry is chosen: every key, the
// arrows and Escape included, goes to the entry.
class EntryList : public Fl_Hold_Browser {
 public:
  EntryList(int x, int y, int w, int h, KeyEditor& editor)
      : Fl_Hold_Browser(x, y, w, h), editor_(editor) {}
  int handle(int event) override;

 private:
  KeyEditor& editor_;
};

// One player's tab: the 60 entries, the chosen one's key, and the save.
class KeyEditor {
 public:
  KeyEditor(Program& program, int player) : program_(program), player_(player) {}

  void build(int x, int y, int w, int h) {
    controls_.tab = new Fl_Group(x, y, w, h);
    controls_.tab->copy_label(playerText(player_).c_str());
    auto* hint = new Fl_Box(x + 10, y + 6, 320, 20, "Choose an entry, then press a key.");
    hint->labelsize(12);
    hint->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE);
    auto* list = new EntryList(x + 10, y + 28, 320, h - 38, *this);
    list->textsize(12);
    list->column_widths(kEntryColumns);
    list->column_char('\t');
    list->callback(chosen_callback, this);
    list->when(FL_WHEN_CHANGED);
    controls_.entries = list;

    const int side = x + 340;
    const int sideWidth = w - 350;
    controls_.chosen = new Fl_Box(side, y + 28, sideWidth, 24);
    controls_.chosen->labelfont(FL_HELVETICA_BOLD);
    controls_.chosen->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE);
    controls_.current = new Fl_Box(side, y + 52, sideWidth, 20);
    controls_.current->labelsize(12);
    controls_.current->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE);
    auto* how = new Fl_Box(side, y + 76, sideWidth, 34,
                           "Press a key on the keyboard to\nset it, or pick one here:");
    how->labelsize(12);
    how->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE | FL_ALIGN_TOP);
    controls_.pick = new Fl_Menu_Button(side, y + 114, sideWidth, 25, "pick a key");
    controls_.pick->labelsize(13);
    addKeyNames(controls_.pick);
    controls_.clear = new Fl_Button(side, y + 145, sideWidth, 25, "Clear");
    controls_.clear->labelsize(13);
    controls_.clear->tooltip("back to 0: the default key, or nothing for an entry without one");
    controls_.clear->callback(clear_callback, this);

    controls_.save = new Fl_Button(side, y + h - 128, sideWidth, 28, "Save");
    controls_.save->callback(save_callback, this);
    controls_.status = new Fl_Box(side, y + h - 96, sideWidth, 86);
    controls_.status->labelsize(11);
    controls_.status->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE | FL_ALIGN_TOP | FL_ALIGN_WRAP);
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

  void load() {
    entries_ = program_.configuration.pressTables.entries(player_);
    changed_ = false;
    EntryList& list = *static_cast<EntryList*>(controls_.entries);
    const int chosen = list.value();
    list.clear();
    for (int index = 0; index < kPressEntries; ++index) {
      list.add(rowText(index).c_str());
    }
    list.value(chosen);
    showChosen();
    showStatus("Save writes " + absolutePath(program_.configuration.pressFile(player_)) + ".",
               false);
  }

  // The key of an entry: its name, its number where it has none, or what 0 means there.
  std::string keyText(int index) const {
    const std::int32_t value = entries_[index];
    if (value == 0) {
      if (index < kPlainButtonCount) {
        return std::string("default (") + keyName(kDefaultKeys[player_ - 1][index]) + ")";
      }
      return "none";
    }
    const char* name = keyName(value);
    return name != nullptr ? name : std::to_string(value);
  }

  std::string rowText(int index) const {
    return std::to_string(index) + "\t" + pressEntryMeaning(index) + "\t" + keyText(index);
  }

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
    controls_.status->copy_label(text.c_str());
    controls_.status->labelcolor(failed ? FL_DARK_RED : FL_FOREGROUND_COLOR);
    controls_.status->redraw_label();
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
    controls_.entries->take_focus();
  }

  void save() {
    const std::string path = program_.configuration.pressFile(player_);
    const std::string shown = absolutePath(path);
    std::string error;
    if (!savePressFile(path, player_, entries_, &error)) {
      eventLog().append(("setup: " + playerText(player_) + "'s keys not saved: " + error + "; " +
                         shown + " is as it was\n")
                            .c_str());
      showStatus("Not saved: " + error + ". The old file is as it was.", true);
      return;
    }
    eventLog().append(("setup: wrote " + playerText(player_) + "'s 60 entries to " + shown + ": " +
                       savedSummary() + "\n")
                          .c_str());
    changed_ = false;
    reloadAction();
    showStatus("Saved to " + shown + " and read again.", false);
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
  static void clear_callback(Fl_Widget*, void* editor) { static_cast<KeyEditor*>(editor)->set(0); }
  static void save_callback(Fl_Widget*, void* editor) { static_cast<KeyEditor*>(editor)->save(); }
  static void picked_callback(Fl_Widget* widget, void* editor) {
    const Fl_Menu_Item* item = static_cast<Fl_Menu_Button*>(widget)->mvalue();
    if (item != nullptr && item->label() != nullptr) {
      static_cast<KeyEditor*>(editor)->picked(item->label());
    }
  }

  Program& program_;
  const int player_;
  PressEntries entries_{};
  bool changed_ = false;
  KeyEditorControls controls_{};
};

int EntryList::handle(int event) {
  if (event == FL_KEYBOARD && value() > 0) {
    editor_.captured(Fl::event_key());
    return 1;
  }
  return Fl_Hold_Browser::handle(event);
}

class SetupWindow {
 public:
  explicit SetupWindow(Program& program) : editors_{{program, 1}, {program, 2}} {
    auto* window = new Fl_Double_Window(kWidth, kHeight);
    window->label(kSetupWindowTitle);
    window->xclass(kVorlapWinWindowClass);
    setWindowIcon(window);
    controls_.window = window;
    controls_.tabs = new Fl_Tabs(5, 5, kWidth - 10, kHeight - 10);
    const int top = 30;
    const int w = kWidth - 10;
    const int h = kHeight - 10 - (top - 5);
    for (KeyEditor& editor : editors_) {
      editor.build(5, top, w, h);
    }
    controls_.clientsTab = new Fl_Group(5, top, w, h, "clients");
    controls_.clients = new Fl_Scroll(15, top + 10, w - 20, h - 20);
    controls_.clients->end();
    controls_.clientsTab->end();
    controls_.tabs->end();
    window->end();
    for (int player = 0; player < 2; ++player) {
      controls_.editors[player] = editors_[player].controls();
    }
  }

  void show(Fl_Window* beside) {
    Fl_Window* window = controls_.window;
    if (!placed_ && beside != nullptr) {
      placeBeside(*window, *beside);
    }
    placed_ = true;
    window->show();
  }

  void reloaded() {
    for (KeyEditor& editor : editors_) {
      editor.reloaded();
    }
  }

  const SetupControls& controls() const { return controls_; }
  const PressEntries& entries(int player) const { return editors_[player == 2 ? 1 : 0].entries(); }

 private:
  // Left of the main window where there is room, else right of it; bottoms level, inside the
  // work area.
  static void placeBeside(Fl_Window& window, const Fl_Window& beside) {
    int x = beside.x() - window.w() - kGap;
    if (x < Fl::x()) {
      x = std::min(beside.x() + beside.w() + kGap, Fl::x() + Fl::w() - window.w());
    }
    const int lowest = Fl::y() + Fl::h() - window.h();
    const int y =
        std::clamp(beside.y() + beside.h() - window.h(), Fl::y(), std::max(lowest, Fl::y()));
    window.position(std::max(x, Fl::x()), y);
  }

  KeyEditor editors_[2];
  SetupControls controls_{};
  bool placed_ = false;
};

// Made once, kept for the life of the process like the main window.
SetupWindow* setup = nullptr;

}  // namespace

void showSetupWindow(Program& program, Fl_Window* beside) {
  if (setup == nullptr) {
    setup = new SetupWindow(program);
  }
  setup->show(beside);
}

void setupWindowReloaded() {
  if (setup != nullptr) {
    setup->reloaded();
  }
}

const SetupControls& setupControls() {
  static const SetupControls none{};
  return setup != nullptr ? setup->controls() : none;
}

PressEntries editedEntries(int player) {
  return setup != nullptr ? setup->entries(player) : PressEntries{};
}

}  // namespace vorlap
