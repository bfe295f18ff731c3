// Cost of the keyboard servers' key path: the change test and bit comparison of a datagram,
// and the whole of one X key event (focus query round trip, send, flush) to a real window;
// each beside its floor: a bare loop over the changed bits, and a bare XSendEvent to the
// window, which is known, without the focus query.

#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <benchmark/benchmark.h>

#include <cstdint>

#include "bench/beside_floor.h"
#include "engine/keyboard_slot.h"
#include "net/pad_packet.h"
#include "platform/x11/x11_key_injector.h"

namespace {

using vorlap::TurboCounters;
using vorlap::keyboard::KeyboardSlot;
using vorlap::keyboard::KeyOutput;

constexpr vorlap::SenderId kClient = vorlap::SenderId::udp(0x0100007F, 40000);

class CountingKeys : public KeyOutput {
 public:
  void keyDown(int) override { ++events; }
  void keyUp(int) override { ++events; }
  std::int64_t events = 0;
};

// Alternates two datagrams that differ in four buttons: every one is a change of 4 edges.
void BM_DatagramHandling(benchmark::State& state) {
  CountingKeys keys;
  TurboCounters counters;
  KeyboardSlot slot(2001, "2001", keys, counters);
  slot.openOutput();
  const std::uint8_t datagrams[2][3] = {{'a', 0x88, 0x80}, {'a', 0x08, 0x08}};
  int next = 0;
  for (auto _ : state) {
    slot.engine().deliver(datagrams[next], 3, kClient);
    next ^= 1;
  }
  state.SetItemsProcessed(state.iterations());
  benchmark::DoNotOptimize(keys.events);
}
BENCHMARK(BM_DatagramHandling);

// Identical repeats stop at the change test.
void BM_UnchangedRepeat(benchmark::State& state) {
  CountingKeys keys;
  TurboCounters counters;
  KeyboardSlot slot(2001, "2001", keys, counters);
  slot.openOutput();
  const std::uint8_t datagram[3] = {'a', 0x88, 0x80};
  for (auto _ : state) {
    slot.engine().deliver(datagram, 3, kClient);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_UnchangedRepeat);

// The floor of the datagram handling: the same datagrams, each changed bit a key call.
void BM_DatagramHandlingFloor(benchmark::State& state) {
  CountingKeys keys;
  const std::uint8_t datagrams[2][3] = {{'a', 0x88, 0x80}, {'a', 0x08, 0x08}};
  int next = 0;
  std::uint8_t previous[3] = {};
  for (auto _ : state) {
    const std::uint8_t* received = datagrams[next];
    for (int byte = 1; byte < 3; ++byte) {
      const unsigned changed = static_cast<unsigned>(received[byte] ^ previous[byte]);
      for (int bit = 0; bit < 8; ++bit) {
        if ((changed >> bit & 1u) != 0) {
          if ((received[byte] >> bit & 1u) != 0) {
            keys.keyDown(byte * 8 + bit);
          } else {
            keys.keyUp(byte * 8 + bit);
          }
        }
      }
      previous[byte] = received[byte];
    }
    next ^= 1;
  }
  state.SetItemsProcessed(state.iterations());
  benchmark::DoNotOptimize(keys.events);
}
BENCHMARK(BM_DatagramHandlingFloor);

// A mapped window of this process's own with the input focus, whose key events it reads.
struct FocusedWindow {
  FocusedWindow() : display(XOpenDisplay(nullptr)) {
    if (display == nullptr) {
      return;
    }
    window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 50, 50, 0, 0, 0);
    XSelectInput(display, window, KeyPressMask | KeyReleaseMask | StructureNotifyMask);
    XMapWindow(display, window);
    XEvent event;
    do {
      XNextEvent(display, &event);
    } while (event.type != MapNotify);
    XSetInputFocus(display, window, RevertToPointerRoot, CurrentTime);
    XSync(display, False);
  }
  FocusedWindow(const FocusedWindow&) = delete;
  FocusedWindow& operator=(const FocusedWindow&) = delete;
  ~FocusedWindow() {
    if (display != nullptr) {
      XCloseDisplay(display);
    }
  }
  // Until the next event has reached the window.
  void waitEvent() {
    XEvent event;
    XNextEvent(display, &event);
  }

  Display* display;
  Window window = 0;
};

// One key event through the X server to a focused window of this process.
void BM_X11KeyEvent(benchmark::State& state) {
  FocusedWindow focused;
  vorlap::keyboard::X11KeyInjector keys(1);
  if (focused.display == nullptr || !keys.open()) {
    state.SkipWithError("no X display");
    return;
  }
  bool down = true;
  for (auto _ : state) {
    if (down) {
      keys.keyDown(vorlap::kA);
    } else {
      keys.keyUp(vorlap::kA);
    }
    down = !down;
    focused.waitEvent();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_X11KeyEvent)->UseRealTime();

// The floor: one XSendEvent of a key to the window, from a display of its own, and a flush.
void BM_X11KeyEventFloor(benchmark::State& state) {
  FocusedWindow focused;
  Display* sender = XOpenDisplay(nullptr);
  if (focused.display == nullptr || sender == nullptr) {
    state.SkipWithError("no X display");
    return;
  }
  XKeyEvent key{};
  key.display = sender;
  key.window = focused.window;
  key.root = DefaultRootWindow(sender);
  key.same_screen = True;
  key.keycode = XKeysymToKeycode(sender, XK_a);
  bool down = true;
  for (auto _ : state) {
    key.type = down ? KeyPress : KeyRelease;
    XSendEvent(sender, focused.window, True, down ? KeyPressMask : KeyReleaseMask,
               reinterpret_cast<XEvent*>(&key));
    XFlush(sender);
    down = !down;
    focused.waitEvent();
  }
  state.SetItemsProcessed(state.iterations());
  XCloseDisplay(sender);
}
BENCHMARK(BM_X11KeyEventFloor)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  return vorlap::bench::runBesideFloors(
      argc, argv,
      {{"datagram handling", "BM_DatagramHandling", "BM_DatagramHandlingFloor"},
       {"X key event to a focused window", "BM_X11KeyEvent/real_time",
        "BM_X11KeyEventFloor/real_time"}});
}
