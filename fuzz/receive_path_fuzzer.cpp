// VorlapWin's receive path under arbitrary input: datagrams of every kind and length from
// several clients, the window's switches flipped, mode switches and turbo passes in between.
// Besides the sanitizers' checks, its property: once every client has sent all-released and
// a goodbye, nothing is held down and no pointer motion runs.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/program.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/nothing_held.h"
#include "log/event_log.h"
#include "net/pad_packet.h"
#include "platform/recording_platform.h"

namespace {

using namespace vorlap;
using fuzz::Input;

constexpr int kSenders = 4;

// Network-order ports of the clients; any distinct values do.
std::uint16_t senderPort(int sender) {
  return static_cast<std::uint16_t>(0x1000 + sender);
}

// VORLAP_FUZZ_TRACE=1 prints each step, for reading a reproducer.
bool tracing() {
  static const bool on = std::getenv("VORLAP_FUZZ_TRACE") != nullptr;
  return on;
}

void flipSwitch(Switches& switches, std::uint8_t which) {
  std::atomic<int>* flags[] = {&switches.udlrToMouse,        &switches.udlrLclick,
                               &switches.udlrCombine,        &switches.ybxaCombine,
                               &switches.selectStartCombine, &switches.padToMouse,
                               &switches.padDetectColor,     &switches.padLclick};
  std::atomic<int>& flag = *flags[which % 8];
  flag.store(flag.load() == 1 ? 0 : 1);
  if (tracing()) {
    std::fprintf(stderr, "switch %d -> %d\n", which % 8, flag.load());
  }
}

void receive(PlayerSlot& slot, int sender, std::vector<std::uint8_t> bytes) {
  if (tracing()) {
    std::fprintf(stderr, "sender %d:", sender);
    for (const std::uint8_t byte : bytes) {
      std::fprintf(stderr, " %02x", byte);
    }
    std::fprintf(stderr, "\n");
  }
  slot.engine().deliver(bytes.data(), bytes.size(), SenderId::udp(0x0100007F, senderPort(sender)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool quiet = [] {
    eventLog().setEchoToStderr(false);
    return true;
  }();
  static_cast<void>(quiet);
  RecordingPlatform platform;
  platform.setAcquireResult(1, true);
  Program program(platform);
  PlayerSlot& slot = program.player1;
  ButtonMapper& mapper = slot.mapper();
  // The captured colours go nowhere outside the fuzzer's own scratch file.
  program.configuration.setColourFile("/dev/null");

  Input input(data, size);
  unsigned tick = 0;
  while (!input.empty()) {
    const std::uint8_t op = input.next();
    switch (op % 8) {
      case 5:
        flipSwitch(program.switches, input.next());
        break;
      case 6:
        if (tracing()) {
          std::fprintf(stderr, "mode switch\n");
        }
        if (mapper.joystickMode()) {
          slot.leaveJoystickMode();
        } else {
          slot.enterJoystickMode();
        }
        break;
      case 7:
        program.switches.turbo.rate[op / 8 % kFaceButtons].store(input.next() % 6);
        if (tracing()) {
          std::fprintf(stderr, "turbo pass, rate of face %d: %g\n", op / 8 % kFaceButtons,
                       program.switches.turbo.rate[op / 8 % kFaceButtons].load());
        }
        turboPass(
            mapper.turbo(), program.switches.turbo, tick,
            [&](int face, bool down) { mapper.turboKey(face, down); }, [] {});
        tick = nextTurboTick(tick);
        break;
      default: {
        const int length = input.next() % 8;
        std::vector<std::uint8_t> bytes;
        for (int i = 0; i < length; ++i) {
          bytes.push_back(input.next());
        }
        if (!bytes.empty()) {
          receive(slot, op / 8 % kSenders, bytes);
        }
        break;
      }
    }
  }

  for (int sender = 0; sender < kSenders; ++sender) {
    receive(slot, sender, {kButtonPacket, 0, 0, 0, 0});
  }
  for (int sender = 0; sender < kSenders; ++sender) {
    receive(slot, sender, {kDisconnectPacket});
  }
  fuzz::abortIfAnythingHeld(platform, program, "every client let go");
  return 0;
}
