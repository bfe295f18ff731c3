// Button datagrams through the receive path's change test, handleButtonDatagram and the copy
// into the previous datagram, into a backend that only counts the events it is given; beside
// the floor, a bare loop that turns each changed bit of the same datagrams into one key call.

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/beside_floor.h"
#include "mapping/button_dispatch.h"
#include "mapping/button_mapper.h"
#include "mapping/config_files.h"
#include "mapping/mouse_assist.h"
#include "mapping/switches.h"
#include "net/pad_packet.h"
#include "platform/platform.h"

namespace vorlap {
namespace {

class CountingPlatform : public Platform, private Joystick {
 public:
  void keyDown(std::uint16_t) override { ++events; }
  void keyUp(std::uint16_t) override { ++events; }
  void mouseButton(MouseButton, bool) override { ++events; }
  ScreenPoint cursorPosition() override { return {0, 0}; }
  void setCursorPosition(int, int) override { ++events; }
  void moveRelative(int, int) override { ++events; }
  bool foregroundWindowRect(ScreenRect& rect) override {
    rect = {0, 0, 1920, 1080};
    return true;
  }
  ScreenRect desktopRect() override { return {0, 0, 1920, 1080}; }
  ScreenRect screenArea() override { return {0, 0, 1920, 1080}; }
  void screenPixels(int, int, int, int, std::uint8_t*) override {}
  Joystick& joystick() override { return *this; }
  void sleepMs(int) override {}
  std::int64_t wallClockMs() override { return 0; }
  std::int64_t steadyClockUs() override { return 0; }
  void sleepUntilUs(std::int64_t) override {}

  std::int64_t events = 0;

 private:
  bool acquire(int) override { return true; }
  std::string problem() override { return {}; }
  bool update(int, const JoystickPosition&) override {
    ++events;
    return true;
  }
  void relinquish(int) override {}
};

using Datagram = std::array<std::uint8_t, kPacketSize>;

// A fixed pseudo-random walk over the button bytes and layers: each datagram flips a few
// buttons of the one before, as a player mashing the pad does.
std::vector<Datagram> mashing(std::size_t count) {
  std::vector<Datagram> datagrams;
  // The fixed seed gives every run, floor included, the same list.
  std::uint32_t state = 12345;
  Datagram current = {kButtonPacket, 0, 0, 0, 0};
  for (std::size_t i = 0; i < count; ++i) {
    state = state * 1664525u + 1013904223u;
    // Exactly one bit of byte 1 flips each step, so neighbours in the list always differ. The
    // first step makes state 87628868, which gives bytes 1 to 4 as 0x10, 0x20, 0 and 2.
    current[1] ^= static_cast<std::uint8_t>(1u << ((state >> 8) % 8));
    // Shifting 0x04 by 0 to 5 reaches bits 2 to 7 only; bits 0 and 1 stay clear.
    current[2] ^= static_cast<std::uint8_t>(0x04u << ((state >> 12) % 6));
    current[3] = (state >> 20) % 16 == 0 ? static_cast<std::uint8_t>(0x80u >> (state % 8)) : 0;
    current[4] = static_cast<std::uint8_t>((state >> 24) % 3);
    datagrams.push_back(current);
  }
  return datagrams;
}

void runDatagrams(benchmark::State& state, bool joystick) {
  CountingPlatform counting;
  Switches switches;
  Configuration configuration;
  const auto assist = std::make_unique<MouseAssist>(counting, switches, configuration);
  ButtonMapper mapper(1, counting, *assist, configuration.pressTables, switches);
  if (joystick) {
    mapper.enterJoystickMode();
  }
  counting.events = 0;
  const std::vector<Datagram> datagrams = mashing(4096);
  Datagram previous = {};
  std::size_t next = 0;
  for (auto _ : state) {
    Datagram received = datagrams[next];
    next = (next + 1) % datagrams.size();
    if (buttonPayloadChanged(received.data(), previous.data())) {
      handleButtonDatagram(mapper, received.data(), previous.data(), ButtonBits(), 4000);
      std::memcpy(previous.data(), received.data(), kPacketSize);
    }
    benchmark::DoNotOptimize(previous);
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["events/datagram"] =
      static_cast<double>(counting.events) / static_cast<double>(state.iterations());
}

void BM_KeyboardDispatch(benchmark::State& state) {
  runDatagrams(state, false);
}
BENCHMARK(BM_KeyboardDispatch);

void BM_JoystickDispatch(benchmark::State& state) {
  runDatagrams(state, true);
}
BENCHMARK(BM_JoystickDispatch);

// The floor: the same datagrams, each changed bit of the button bytes a key down or up.
void BM_DispatchFloor(benchmark::State& state) {
  CountingPlatform counting;
  const std::vector<Datagram> datagrams = mashing(4096);
  Datagram previous = {};
  std::size_t next = 0;
  for (auto _ : state) {
    const Datagram& received = datagrams[next];
    next = (next + 1) % datagrams.size();
    // Starts at 1 because byte 0 holds the packet type, not buttons.
    for (std::size_t byte = 1; byte < kPacketSize; ++byte) {
      const unsigned changed = static_cast<unsigned>(received[byte] ^ previous[byte]);
      for (unsigned bit = 0; bit < 8; ++bit) {
        if ((changed >> bit & 1u) != 0) {
          // A distinct code for each bit: byte 2, bit 5 gives 21.
          const auto code = static_cast<std::uint16_t>(byte * 8 + bit);
          if ((received[byte] >> bit & 1u) != 0) {
            counting.keyDown(code);
          } else {
            counting.keyUp(code);
          }
        }
      }
    }
    previous = received;
    benchmark::DoNotOptimize(previous);
  }
  state.SetItemsProcessed(state.iterations());
  // Makes the count observable, so the compiler cannot discard the key calls as dead work.
  benchmark::DoNotOptimize(counting.events);
}
BENCHMARK(BM_DispatchFloor);

}  // namespace
}  // namespace vorlap

int main(int argc, char** argv) {
  // The names must match the registered functions exactly. If a filter leaves out the floor, both
  // pairs print as missing and the exit code is 1.
  return vorlap::bench::runBesideFloors(
      argc, argv,
      {{"keyboard dispatch, a datagram", "BM_KeyboardDispatch", "BM_DispatchFloor"},
       {"joystick dispatch, a datagram", "BM_JoystickDispatch", "BM_DispatchFloor"}});
}
