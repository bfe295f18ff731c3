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
#include <thread>

#include "engine/keyboard_slot.h"
#include "gui/exit_signals.h"
#include "gui/fltk_log_sink.h"
#include "gui/player_controls.h"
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

// The window of runServer with its players: made once and never destroyed, since detached
// slot threads may still use the slots while the process ends.
class ServerWindow {
 public:
  ServerWindow(const ServerIdentity& identity, KeyOutput& keys1, KeyOutput& keys2,
               const ServerOptions& options)
      : player1_(2001, "2001", keys1, counters_),
        player2_(2002, "2002", keys2, counters_),
        aboutText_(identity.aboutText),
        controls_(buildServerWindow(counters_)),
        players_{{controls_.start, controls_.stop, slotOf(player1_, 0)},
                 {controls_.start2, controls_.stop2, slotOf(player2_, 1)}} {
    for (int i = 0; i < 2; ++i) {
      KeyboardSlot& slot = i == 0 ? player1_ : player2_;
      if (options.senders) {
        slot.engine().setAllowedSenders(options.senders);
      }
      slot.engine().setReleaseAfter(options.releaseAfter);
      slot.engine().setStoppedNotice([this, i] { players_[i].stoppedNotice(); });
    }
    Fl_Window* window = controls_.window;
    window->position(Fl::w() - window->w(), Fl::h() - window->h());
    window->label(identity.title);
    if (identity.windowClass != nullptr) {
      window->xclass(identity.windowClass);
    }
    setWindowIcon(window);
    window->callback(close_callback, this);
    controls_.start->callback(start_callback, &players_[0]);
    controls_.stop->callback(stop_callback, &players_[0]);
    controls_.start2->callback(start_callback, &players_[1]);
    controls_.stop2->callback(stop_callback, &players_[1]);
    controls_.about->callback(about_callback, this);
  }
  ServerWindow(const ServerWindow&) = delete;
  ServerWindow& operator=(const ServerWindow&) = delete;

  const ServerWindowControls& controls() const { return controls_; }
  PlayerControls& player(int player) { return players_[player == 2 ? 1 : 0]; }

  // The window's close button, Escape and an exit signal. Player 2's keys are released too,
  // though its slot is left to the process end.
  void close() {
    player1_.close();
    player2_.closeOutput();
    // A coalesced line's count would be lost with the process.
    flushLogBeforeExit();
    std::fflush(nullptr);
    // Detached threads are still running: skip the static destructors they might race.
    std::_Exit(0);
  }

 private:
  // The keyboard-only servers' stop is quick (no tap waits inside a datagram): it finishes
  // before the notice.
  PlayerControls::Slot slotOf(KeyboardSlot& slot, int index) {
    return {nullptr, [&slot] { return slot.start(); },
            [this, &slot, index] {
              slot.close();
              players_[index].stoppedNotice();
            },
            [&slot] { return slot.engine().currentRun() != nullptr; }};
  }

  static void start_callback(Fl_Widget*, void* player) {
    static_cast<PlayerControls*>(player)->start();
  }
  static void stop_callback(Fl_Widget*, void* player) {
    static_cast<PlayerControls*>(player)->stop();
  }
  static void about_callback(Fl_Widget*, void* window) {
    eventLog().append(static_cast<ServerWindow*>(window)->aboutText_);
  }
  static void close_callback(Fl_Widget*, void* window) {
    static_cast<ServerWindow*>(window)->close();
  }

  TurboCounters counters_;
  KeyboardSlot player1_;
  KeyboardSlot player2_;
  const char* const aboutText_;
  const ServerWindowControls controls_;
  PlayerControls players_[2];
};

void turbo_callback(Fl_Widget* widget, void* rate) {
  static_cast<std::atomic<double>*>(rate)->store(static_cast<Fl_Counter*>(widget)->value());
}

Fl_Counter* turboCounter(int x, int y, const char* label, std::atomic<double>& rate) {
  auto* counter = new Fl_Counter(x, y, 75, 20, label);
  counter->range(0, 4);
  counter->step(1);
  counter->value(0);
  // A plain label: FLTK ends a label on the left 3 pixels short of its widget, and a shadow
  // label's shadow, 2 pixels right of the text, would sit against the arrow buttons.
  counter->align(FL_ALIGN_LEFT);
  counter->callback(turbo_callback, &rate);
  return counter;
}

// The fixed port, at a size whose digits stay inside the field's 15 pixels with its frame.
Fl_Value_Output* portField(int x, int y, int port) {
  auto* field = new Fl_Value_Output(x, y, 45, 15);
  field->textsize(12);
  field->value(port);
  return field;
}

}  // namespace

ServerWindowControls buildServerWindow(TurboCounters& counters) {
  ServerWindowControls c{};
  c.window = new Fl_Window(kWindowWidth, kWindowHeight);
  c.start = new Fl_Button(0, 0, 60, 30, "start");
  c.stop = new Fl_Button(60, 0, 55, 30, "stop");
  portField(120, 15, 2001);
  c.log_display = new Fl_Text_Display(0, 105, 325, 165);
  // A long line (the advice after an [X]) is read whole, without scrolling sideways.
  c.log_display->wrap_mode(Fl_Text_Display::WRAP_AT_BOUNDS, 0);
  c.about = new Fl_Button(0, 65, 115, 40, "about");
  c.start2 = new Fl_Button(0, 30, 60, 30, "start2");
  c.stop2 = new Fl_Button(60, 30, 55, 30, "stop2");
  portField(120, 45, 2002);
  auto* turbo = new Fl_Group(165, 15, 155, 90, "turbo");
  turbo->box(FL_PLASTIC_DOWN_FRAME);
  // Laid out like the face buttons of a hand-held: X on top, Y left, A right, B below.
  c.turbo_x = turboCounter(208, 20, "X", counters.rate[kX - kFirstFaceCode]);
  c.turbo_y = turboCounter(185, 40, "Y", counters.rate[kY - kFirstFaceCode]);
  c.turbo_a = turboCounter(240, 61, "A", counters.rate[kA - kFirstFaceCode]);
  c.turbo_b = turboCounter(210, 82, "B", counters.rate[kB - kFirstFaceCode]);
  turbo->end();
  c.window->end();
  return c;
}

int runServer(int argc, char** argv, const ServerIdentity& identity, KeyOutput& keys1,
              KeyOutput& keys2, const ServerOptions& options) {
  // Starts FLTK's thread support; worker threads wake the event loop with Fl::awake.
  Fl::lock();
  eventLog().setUserThread(std::this_thread::get_id());
  auto* log_buffer = new Fl_Text_Buffer(0, 1024);
  auto& server = *new ServerWindow(identity, keys1, keys2, options);
  const ServerWindowControls& c = server.controls();
  eventLog().setSink(new FltkLogSink(log_buffer, c.log_display));
  if (identity.startupNotes != nullptr) {
    eventLog().append(identity.startupNotes);
  }
  c.log_display->buffer(log_buffer);
  c.window->show(argc, argv);
  if (options.windowShown != nullptr) {
    options.windowShown();
  }
  if (options.minimized) {
    c.window->iconize();
  }
  for (const int player : {1, 2}) {
    if (options.startPlayers[player - 1]) {
      server.player(player).start();
    }
  }
  // An exit signal ends the program as closing its window does.
  takeExitSignals([&server] { server.close(); }, options.letGo);
  return Fl::run();
}

}  // namespace vorlap::keyboard
