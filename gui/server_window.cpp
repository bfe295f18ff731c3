#include "gui/server_window.h"

#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Counter.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Text_Buffer.H>
#include <FL/Fl_Text_Display.H>
#include <FL/Fl_Value_Output.H>
#include <FL/Fl_Window.H>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "engine/keyboard_slot.h"
#include "gui/exit_signals.h"
#include "gui/fltk_log_sink.h"
#include "gui/window_icon.h"
#include "log/event_log.h"

namespace vorlap::keyboard {

// Keys in button order: Up Down Left Right, Y B X A, L1 R1, SELECT START, L2 R2.
const char* const kAboutClosingLines =
    "keys of player 1 (2001):\n arrows, s x a z, q r, c v, w e\n"
    "keys of player 2 (2002):\n t g f h, k m l ',', u p, b n, i o\n"
    "turbo X Y A B: 0 off, 1 to 4 faster\n";

namespace {

constexpr int kWindowWidth = 325;
constexpr int kWindowHeight = 273;

// Process-wide records, created once in runServer and never destroyed: detached threads
// may still use them while the process ends.
Fl_Window* main_window = nullptr;
Fl_Button* start = nullptr;
Fl_Button* stop = nullptr;
Fl_Button* start2 = nullptr;
Fl_Button* stop2 = nullptr;
Fl_Button* about = nullptr;
Fl_Text_Display* log_display = nullptr;
Fl_Counter* turbo_x = nullptr;
Fl_Counter* turbo_y = nullptr;
Fl_Counter* turbo_a = nullptr;
Fl_Counter* turbo_b = nullptr;
PlayerSlot* player1 = nullptr;
PlayerSlot* player2 = nullptr;
const char* about_text = "";

// A plain button's value is restored before its callback runs, so it still tells whether
// the state the button stands for is in force.
void start_player(PlayerSlot& slot, Fl_Button* start_button, Fl_Button* stop_button) {
  if (start_button->value() != 0) {
    return;
  }
  if (slot.start()) {
    start_button->value(1);
    stop_button->value(0);
  }
}

void stop_player(PlayerSlot& slot, Fl_Button* start_button, Fl_Button* stop_button) {
  if (stop_button->value() != 0) {
    return;
  }
  start_button->value(0);
  stop_button->value(1);
  slot.close();
}

// On the GUI thread, for a player whose worker failed: it shows stopped, unless it was
// started again meanwhile.
void show_stopped(void* data) {
  auto* slot = static_cast<PlayerSlot*>(data);
  if (slot->engine().currentRun()) {
    return;
  }
  (slot == player1 ? start : start2)->value(0);
  (slot == player1 ? stop : stop2)->value(1);
}

void button_callback(Fl_Widget* widget, void*) {
  const char* label = widget->label();
  if (label == nullptr) {
    return;
  }
  if (std::strcmp(label, "start") == 0) {
    start_player(*player1, start, stop);
  } else if (std::strcmp(label, "stop") == 0) {
    stop_player(*player1, start, stop);
  } else if (std::strcmp(label, "start2") == 0) {
    start_player(*player2, start2, stop2);
  } else if (std::strcmp(label, "stop2") == 0) {
    stop_player(*player2, start2, stop2);
  } else if (std::strcmp(label, "about") == 0) {
    eventLog().append(about_text);
  }
}

void turbo_callback(Fl_Widget* widget, void* rate) {
  static_cast<std::atomic<double>*>(rate)->store(static_cast<Fl_Counter*>(widget)->value());
}

// The window's close button and Escape. Player 2's keys are released too, though its slot
// is left to the process end.
void close_callback(Fl_Widget*, void*) {
  player1->close();
  player2->closeOutput();
  // A coalesced line's count would be lost with the process.
  flushLogBeforeExit();
  std::fflush(nullptr);
  // Detached threads are still running: skip the static destructors they might race.
  std::_Exit(0);
}

// An exit signal ends the program as closing its window does.
void close_program() {
  close_callback(nullptr, nullptr);
}

Fl_Counter* make_turbo_counter(int x, int y, const char* label, std::atomic<double>& rate) {
  auto* counter = new Fl_Counter(x, y, 75, 20, label);
  counter->range(0, 4);
  counter->step(1);
  counter->value(0);
  counter->labeltype(FL_SHADOW_LABEL);
  counter->align(FL_ALIGN_LEFT);
  counter->callback(turbo_callback, &rate);
  return counter;
}

}  // namespace

Fl_Window* buildServerWindow(TurboCounters& counters) {
  main_window = new Fl_Window(kWindowWidth, kWindowHeight);
  start = new Fl_Button(0, 0, 60, 30, "start");
  stop = new Fl_Button(60, 0, 55, 30, "stop");
  auto* port1 = new Fl_Value_Output(120, 15, 45, 15);
  port1->value(2001);
  log_display = new Fl_Text_Display(0, 105, 325, 165);
  // A long line (the advice after an [X]) is read whole, without scrolling sideways.
  log_display->wrap_mode(Fl_Text_Display::WRAP_AT_BOUNDS, 0);
  about = new Fl_Button(0, 65, 115, 40, "about");
  start2 = new Fl_Button(0, 30, 60, 30, "start2");
  stop2 = new Fl_Button(60, 30, 55, 30, "stop2");
  auto* port2 = new Fl_Value_Output(120, 45, 45, 15);
  port2->value(2002);
  auto* turbo = new Fl_Group(165, 15, 155, 90, "turbo");
  turbo->box(FL_PLASTIC_DOWN_FRAME);
  // Laid out like the face buttons of a hand-held: X on top, Y left, A right, B below.
  turbo_x = make_turbo_counter(208, 20, "X", counters.rate[kX - kFirstFaceCode]);
  turbo_y = make_turbo_counter(185, 40, "Y", counters.rate[kY - kFirstFaceCode]);
  turbo_a = make_turbo_counter(240, 61, "A", counters.rate[kA - kFirstFaceCode]);
  turbo_b = make_turbo_counter(210, 82, "B", counters.rate[kB - kFirstFaceCode]);
  turbo->end();
  main_window->end();
  return main_window;
}

int runServer(int argc, char** argv, const ServerIdentity& identity, KeyOutput& keys1,
              KeyOutput& keys2, const ServerOptions& options) {
  // Starts FLTK's thread support; worker threads wake the event loop with Fl::awake.
  Fl::lock();
  eventLog().setUserThread(std::this_thread::get_id());
  auto* log_buffer = new Fl_Text_Buffer(0, 1024);
  auto* counters = new TurboCounters();
  player1 = new PlayerSlot(2001, "2001", keys1, *counters);
  player2 = new PlayerSlot(2002, "2002", keys2, *counters);
  about_text = identity.aboutText;
  for (PlayerSlot* slot : {player1, player2}) {
    if (options.senders) {
      slot->engine().setAllowedSenders(options.senders);
    }
    slot->engine().setReleaseAfter(options.releaseAfter);
    slot->engine().setStoppedNotice([slot] { Fl::awake(show_stopped, slot); });
  }

  buildServerWindow(*counters);
  eventLog().setSink(new FltkLogSink(log_buffer, log_display));
  if (identity.startupNotes != nullptr) {
    eventLog().append(identity.startupNotes);
  }
  main_window->position(Fl::w() - main_window->w(), Fl::h() - main_window->h());
  main_window->label(identity.title);
  if (identity.windowClass != nullptr) {
    main_window->xclass(identity.windowClass);
  }
  setWindowIcon(main_window);
  main_window->callback(close_callback);
  for (Fl_Button* button : {start, stop, start2, stop2, about}) {
    button->callback(button_callback);
  }
  stop->value(1);
  stop2->value(1);
  log_display->buffer(log_buffer);
  main_window->show(argc, argv);
  if (options.windowShown != nullptr) {
    options.windowShown();
  }
  if (options.minimized) {
    main_window->iconize();
  }
  if (options.startPlayers[0]) {
    start_player(*player1, start, stop);
  }
  if (options.startPlayers[1]) {
    start_player(*player2, start2, stop2);
  }
  takeExitSignals(close_program, options.letGo);
  return Fl::run();
}

}  // namespace vorlap::keyboard
