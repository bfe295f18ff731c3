/*
 * Shows the profiles in a list, lets the user choose, create and delete them, and switches focus
 * following on or off. The list is rebuilt from program_.profiles by showList(), which keeps
 * names_ in step with its lines so that nameAt() can turn a selection back into a name. Creating
 * one takes two steps: fromWindow() asks the platform for a pick, and the result passes through
 * picked() and takePicked() to makeFrom(). The owner's callbacks choose a profile, report unsaved
 * edits and hear of changes. build() must run before the other methods touch the controls.
 */
#include "gui/profiles_tab.h"

#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Hold_Browser.H>
#include <FL/Fl_Window.H>

#include <utility>

#include "engine/program.h"
#include "gui/questions.h"
#include "gui/setup_tab.h"
#include "log/event_log.h"
#include "mapping/config_files.h"
#include "mapping/profiles.h"

namespace vorlap {

namespace {

// Columns of the list: the profile, the windows it is for.
constexpr int kColumns[] = {120, 0};

void logLine(const std::string& line) {
  eventLog().append(("setup: " + line + "\n").c_str());
}

}  // namespace

ProfilesTab::ProfilesTab(Program& program, const std::string& chosen,
                         std::function<bool(const std::string& name)> choose,
                         std::function<std::vector<int>(const std::string& name)> unsavedOf,
                         std::function<void()> changed)
    : program_(program),
      chosen_(chosen),
      choose_(std::move(choose)),
      unsavedOf_(std::move(unsavedOf)),
      changed_(std::move(changed)) {}

ProfilesTab::~ProfilesTab() = default;

void ProfilesTab::build(int x, int y, int w, int h) {
  controls_.tab = new Fl_Group(x, y, w, h, "&profiles");
  auto* hint = new Fl_Box(x + 10, y + 6, w - 20, 20,
                          "A profile's keys are used while a window it names has the focus.");
  hint->labelsize(12);
  hint->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE | FL_ALIGN_CLIP);
  // The list ends 84 pixels above the tab's bottom. The check button takes 76 to 54 above it and
  // the status text 50 to 6, so a change to one height has to be carried through all three.
  auto* list = new Fl_Hold_Browser(x + 10, y + 28, kTabListWidth, h - 28 - 84);
  list->textsize(12);
  // FLTK keeps this pointer and reads widths up to the zero, so the array must outlive the list.
  // The second column takes the rest of the line.
  list->column_widths(kColumns);
  list->column_char('\t');
  // Names and classes are shown as they are, never read as formatting.
  list->format_char(0);
  list->callback(chosen_callback, this);
  list->when(FL_WHEN_CHANGED);
  list->tooltip("the key editors edit the profile chosen here");
  controls_.list = list;

  const int side = x + kTabSideX;
  const int sideWidth = w - kTabSideX - 10;
  controls_.inUse = new Fl_Box(side, y + 28, sideWidth, 34);
  controls_.inUse->labelsize(12);
  controls_.inUse->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE | FL_ALIGN_TOP | FL_ALIGN_WRAP |
                         FL_ALIGN_CLIP);
  controls_.fromWindow = new Fl_Button(side, y + 70, sideWidth, 25, "new from a window");
  controls_.fromWindow->labelsize(13);
  controls_.fromWindow->tooltip("click a window: a new profile for its class");
  controls_.fromWindow->callback(from_window_callback, this);
  controls_.remove = new Fl_Button(side, y + 101, sideWidth, 25, "delete");
  controls_.remove->labelsize(13);
  controls_.remove->tooltip("delete the chosen profile: its match.txt and configuration files");
  controls_.remove->callback(remove_callback, this);

  controls_.follow =
      new Fl_Check_Button(x + 10, y + h - 76, kTabListWidth, 22, "follow the focused window");
  controls_.follow->down_box(FL_DOWN_BOX);
  controls_.follow->labelsize(13);
  controls_.follow->tooltip("off: the default is used, whatever has the focus (remembered)");
  controls_.follow->callback(follow_callback, this);
  controls_.status = new Fl_Box(x + 10, y + h - 50, w - 20, 44);
  controls_.status->labelsize(11);
  controls_.status->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE | FL_ALIGN_WRAP);
  controls_.tab->end();
  reloaded();
  switched();
}

// Setting the check button here runs no callback, so re-reading the setting does not save it
// again.
void ProfilesTab::reloaded() {
  showList();
  controls_.follow->value(program_.profiles.followsFocus() ? 1 : 0);
}

void ProfilesTab::switched() {
  controls_.inUse->copy_label(("in use: " + program_.profiles.current()).c_str());
}

void ProfilesTab::showList() {
  Fl_Hold_Browser& list = *controls_.list;
  list.clear();
  names_.clear();
  list.add((std::string(kDefaultProfileName) + "\twhen no profile matches").c_str());
  // Stays 1 when chosen_ matches no listed profile, for instance one just deleted: the default is
  // then highlighted and cannot be deleted.
  int line = 1;
  for (const ProfileSummary& profile : program_.profiles.profiles()) {
    names_.push_back(profile.name);
    list.add((profile.name + "\t" +
              (profile.windowClasses.empty() ? std::string("(no windows: --profile only)")
                                             : joinedNames(profile.windowClasses)))
                 .c_str());
    if (profile.name == chosen_) {
      line = static_cast<int>(names_.size()) + 1;
    }
  }
  // Selecting from code runs no callback, so chosen() can call showList() without being entered
  // again.
  list.value(line);
  if (line > 1) {
    controls_.remove->activate();
  } else {
    controls_.remove->deactivate();
  }
}

std::string ProfilesTab::nameAt(int line) const {
  if (line == 1) {
    return kDefaultProfileName;
  }
  const std::size_t index = static_cast<std::size_t>(line - 2);
  return line >= 2 && index < names_.size() ? names_[index] : std::string();
}

void ProfilesTab::showStatus(const std::string& text, bool failed) {
  showTabStatus(*controls_.status, text, failed);
}

void ProfilesTab::chosen() {
  const std::string name = nameAt(controls_.list->value());
  if (!name.empty() && name != chosen_) {
    choose_(name);
  }
  // Rebuilding puts the highlight back on chosen_ when no line was selected or when choose_ left
  // the choice as it was.
  showList();
}

void ProfilesTab::fromWindow() {
  const std::string problem =
      program_.platform.pickWindow([this](const PickedWindow& window) { picked(window); });
  // A non-empty text means that the pick did not begin. Otherwise the outcome, a cancel included,
  // arrives through picked().
  if (!problem.empty()) {
    showStatus("No window to pick: " + problem + ".", true);
    return;
  }
  logLine(
      "new from a window: click the window to make a profile for (Esc or a right click "
      "cancels)");
  showStatus("Click the window to make a profile for. Esc or a right click cancels.", false);
}

// Touches no widget: it only stores the result under the lock and posts, so it need not run on the
// GUI thread. A result not yet taken is replaced by a newer one.
void ProfilesTab::picked(const PickedWindow& window) {
  {
    std::lock_guard<std::mutex> guard(pickMutex_);
    picked_ = window;
  }
  pickEnded_.post();
}

void ProfilesTab::takePicked() {
  std::optional<PickedWindow> window;
  {
    std::lock_guard<std::mutex> guard(pickMutex_);
    // The swap leaves picked_ empty, so each result is used once and a wake-up that finds nothing
    // does nothing. makeFrom() runs after the lock is released, so creating the profile does not
    // hold up picked().
    window.swap(picked_);
  }
  if (window) {
    makeFrom(*window);
  }
}

void ProfilesTab::makeFrom(const PickedWindow& window) {
  if (window.cancelled) {
    showStatus("No profile made: the pick was cancelled.", false);
    return;
  }
  if (!window.problem.empty()) {
    showStatus("No window picked: " + window.problem + ".", true);
    return;
  }
  // Must come before names.back() below, which is undefined on an empty list.
  if (window.names.empty()) {
    showStatus("That window has no " + window.kind + " to match: no profile made.", true);
    return;
  }
  // Of WM_CLASS's instance and class, the class names the program.
  const std::string windowClass = window.names.back();
  std::string name;
  std::string error;
  if (!program_.profiles.createFromClass(windowClass, &name, &error)) {
    logLine("no profile made for " + window.kind + " \"" + windowClass + "\": " + error);
    showStatus("No profile made: " + error + ".", true);
    return;
  }
  std::string folder;
  // createFromClass() hands back only the name, so the folder for the messages is looked up by it.
  for (const ProfileSummary& profile : program_.profiles.profiles()) {
    if (profile.name == name) {
      folder = profile.folder;
    }
  }
  const std::string match = absolutePath(folder + "/" + kMatchFile);
  logLine("new profile " + name + " for " + window.kind + " \"" + windowClass + "\": " + match);
  // The owner hears of the new profile before it is asked to choose it. showList() comes last so
  // that the highlight follows the choice, and the status text promises editing only if choose_
  // accepted.
  changed_();
  const bool editing = choose_(name);
  showList();
  showStatus("Made " + match + (editing ? "; the key editors edit its keys." : "."), false);
}

void ProfilesTab::remove() {
  const std::string name = nameAt(controls_.list->value());
  // The delete button is off on the default's line, but this test also covers a list with no
  // selection.
  if (name.empty() || name == kDefaultProfileName) {
    return;
  }
  // The question is built with what unsavedOf_ reports for this profile, and nothing is touched
  // until the user agrees.
  if (!askToDelete(deleteQuestion(name, unsavedOf_(name)), *controls_.tab->window())) {
    return;
  }
  std::string error;
  const bool removed = program_.profiles.remove(name, &error);
  if (removed) {
    logLine("deleted profile " + name);
  } else {
    logLine("profile " + name + " not deleted: " + error);
  }
  // Called after a failed deletion too. nameAt() returned a copy, so the name stays valid for the
  // status text even if this call rebuilds the list.
  changed_();
  showStatus(removed ? "Deleted profile " + name + "." : "Not deleted: " + error + ".", !removed);
}

void ProfilesTab::follow() {
  const bool on = controls_.follow->value() != 0;
  std::string error;
  if (!program_.profiles.setFollowFocus(on, &error)) {
    // On failure the check button stays as clicked, and the log reads: "follow the focused window:
    // on" holds until the next start, followed by the error.
    logLine(std::string("\"follow the focused window: ") + (on ? "on" : "off") +
            "\" holds until the next start: " + error);
    showStatus("Not remembered: " + error + ".", true);
    return;
  }
  showStatus(
      on ? "Profiles follow the focused window." : "The default is used, whatever has the focus.",
      false);
}

// FLTK callbacks are plain functions, so build() passes the tab as user data and these four cast
// it back.
void ProfilesTab::chosen_callback(Fl_Widget*, void* tab) {
  static_cast<ProfilesTab*>(tab)->chosen();
}
void ProfilesTab::from_window_callback(Fl_Widget*, void* tab) {
  static_cast<ProfilesTab*>(tab)->fromWindow();
}
void ProfilesTab::remove_callback(Fl_Widget*, void* tab) {
  static_cast<ProfilesTab*>(tab)->remove();
}
void ProfilesTab::follow_callback(Fl_Widget*, void* tab) {
  static_cast<ProfilesTab*>(tab)->follow();
}

}  // namespace vorlap
