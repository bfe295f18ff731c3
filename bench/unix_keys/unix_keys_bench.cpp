// Cost of the keyboard servers' key path: the change test and bit comparison of a datagram,
// and the whole of one X key event (focus query round trip, send, flush) to a real window.

#include <X11/Xlib.h>
#include <benchmark/benchmark.h>

#include <cstdint>

#include "engine/keyboard_slot.h"
#include "net/pad_packet.h"
#include "platform/x11/x11_key_injector.h"

namespace {

using vorlap::TurboCounters;
using vorlap::keyboard::KeyOutput;
using vorlap::keyboard::PlayerSlot;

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
  PlayerSlot slot(2001, "2001", keys, counters);
  slot.openOutput();
  const std::uint8_t datagrams[2][3] = {{'a', 0x88, 0x80}, {'a', 0x08, 0x08}};
  int next = 0;
  for (auto _ : state) {
    slot.acceptDatagram(datagrams[next], 3);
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
  PlayerSlot slot(2001, "2001", keys, counters);
  slot.openOutput();
  const std::uint8_t datagram[3] = {'a', 0x88, 0x80};
  for (auto _ : state) {
    slot.acceptDatagram(datagram, 3);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_UnchangedRepeat);

// One key event through the X server to a focused window of this process.
void BM_X11KeyEvent(benchmark::State& state) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    state.SkipWithError("no X display");
    return;
  }
  const Window window =
      XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 50, 50, 0, 0, 0);
  XSelectInput(display, window, KeyPressMask | KeyReleaseMask | StructureNotifyMask);
  XMapWindow(display, window);
  XEvent event;
  do {
    XNextEvent(display, &event);
  } while (event.type != MapNotify);
  XSetInputFocus(display, window, RevertToPointerRoot, CurrentTime);
  XSync(display, False);

  vorlap::keyboard::X11KeyInjector keys(1);
  if (!keys.open()) {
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
    // Until the event has reached the window.
    XNextEvent(display, &event);
  }
  state.SetItemsProcessed(state.iterations());
  XCloseDisplay(display);
}
BENCHMARK(BM_X11KeyEvent)->UseRealTime();

}  // namespace
