// Random datagram sequences from several clients of both players, with the switches flipped
// between datagrams, layers, Press buttons, sticks, goodbyes, turbo passes, stops and mode
// switches mixed in. Once every client has let go of its buttons and said goodbye nothing
// may be held: every key that went down went up as often, no mouse button is down, no
// joystick button is set and the pointer does not move.

#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>

#include "mapping/turbo.h"
#include "tests/mapping/mapping_fixture.h"

namespace vorlap::testing {
namespace {

constexpr int kSequences = 3000;
constexpr int kSteps = 40;
constexpr std::uint16_t kPorts[] = {1001, 1002, 1003};
constexpr int kClients = 3;

// Everything one sequence runs on, fresh for each.
struct World {
  World() {
    recording.setAcquireResult(1, true);
    recording.setAcquireResult(2, true);
    recording.setForegroundRect({100, 200, 900, 800});
    // Distinct keys, the default keys of the plain directions, and mouse buttons on a face
    // button, a combination, a layer entry, a Press button and the plain tap.
    for (int player = 1; player <= 2; ++player) {
      for (int index = 4; index < kPressEntries; ++index) {
        configuration.pressTables.set(player, index, 0x100 + index);
      }
      configuration.pressTables.set(player, 7, 1020);
      configuration.pressTables.set(player, 23, 1000);
      configuration.pressTables.set(player, 44, 1031);
      configuration.pressTables.set(player, 14, 1000);
      configuration.pressTables.set(player, 53, 1001);
    }
  }

  PlayerSlot& slot(int player) { return player == 1 ? player1 : player2; }

  RecordingPlatform recording;
  Switches switches;
  Configuration configuration;
  MouseAssist assist{recording, switches, configuration};
  PlayerSlot player1{1, recording, assist, configuration.pressTables, switches};
  PlayerSlot player2{2, recording, assist, configuration.pressTables, switches};
};

void deliver(PlayerSlot& slot, const Datagram& datagram, std::uint16_t port) {
  slot.receive(datagram.data(), datagram.size(), Sender{0x0100007F, port}, nullptr);
}

// Runs one random sequence and its ending; the events go into `trace` for the failure
// message.
void runSequence(World& world, unsigned seed, std::ostringstream& trace) {
  std::mt19937 random(seed);
  const auto chance = [&](int percent) {
    return std::uniform_int_distribution<int>(0, 99)(random) < percent;
  };
  const auto pick = [&](int count) {
    return std::uniform_int_distribution<int>(0, count - 1)(random);
  };

  for (int face = 0; face < kFaceButtons; ++face) {
    world.switches.turbo.rate[face].store(pick(5));
  }
  // What each client of each player sends, as its pad stands.
  Datagram pads[2][kClients];
  for (auto& player : pads) {
    for (Datagram& pad : player) {
      pad = buttons(0);
    }
  }
  unsigned ticks[2] = {};

  for (int step = 0; step < kSteps; ++step) {
    const int player = 1 + pick(2);
    const int client = pick(kClients);
    const std::uint16_t port = kPorts[client];
    PlayerSlot& slot = world.slot(player);
    ButtonMapper& mapper = slot.mapper();
    const int event = pick(100);
    if (event < 50) {
      Datagram& pad = pads[player - 1][client];
      for (int flips = 1 + pick(3); flips > 0; --flips) {
        pad[1 + pick(3)] ^= static_cast<std::uint8_t>(1u << pick(8));
      }
      if (chance(30)) {
        pad[kLayerByte] = static_cast<std::uint8_t>(pick(4));
      }
      trace << "p" << player << " c" << client << " buttons " << std::hex << int(pad[1]) << ' '
            << int(pad[2]) << ' ' << int(pad[3]) << ' ' << int(pad[4]) << std::dec << "\n";
      deliver(slot, pad, port);
    } else if (event < 62) {
      std::atomic<int>* const flippable[] = {
          &world.switches.udlrToMouse, &world.switches.udlrCombine, &world.switches.ybxaCombine,
          &world.switches.selectStartCombine, &world.switches.udlrLclick};
      const char* const names[] = {"udlr_to_mouse", "udlr_combine", "ybxa_combine",
                                   "select_start_combine", "udlr_lclick"};
      const int which = pick(5);
      flippable[which]->store(1 - flippable[which]->load());
      trace << "flip " << names[which] << " to " << flippable[which]->load() << "\n";
    } else if (event < 68) {
      trace << "p" << player << " c" << client << " goodbye\n";
      deliver(slot, kGoodbye, port);
      pads[player - 1][client] = buttons(0);
    } else if (event < 73) {
      const bool enter = !mapper.joystickMode();
      trace << "p" << player << (enter ? " joystick mode\n" : " keyboard mode\n");
      if (enter) {
        mapper.enterJoystickMode();
      } else {
        mapper.leaveJoystickMode();
      }
    } else if (event < 76) {
      trace << "p" << player << " stop\n";
      mapper.releaseHeldOutput();
    } else if (event < 90) {
      trace << "p" << player << " turbo pass\n";
      unsigned& tick = ticks[player - 1];
      turboPass(
          mapper.turbo(), world.switches.turbo, tick,
          [&mapper](int face, bool down) { mapper.turboKey(face, down); }, [] {});
      tick = nextTurboTick(tick);
    } else {
      const std::uint8_t kind = chance(50) ? kCStickPacket : kPointerMotionPacket;
      const Datagram stick = {kind, static_cast<std::uint8_t>(pick(4)),
                              static_cast<std::uint8_t>(chance(30) ? pick(12) : pick(256)),
                              static_cast<std::uint8_t>(chance(30) ? pick(12) : pick(256)), 0};
      trace << "p" << player << " c" << client << " stick " << kind << ' ' << int(stick[1]) << ' '
            << int(stick[2]) << ' ' << int(stick[3]) << "\n";
      deliver(slot, stick, port);
    }
  }

  trace << "every client lets go and says goodbye\n";
  for (int player = 1; player <= 2; ++player) {
    for (const std::uint16_t port : kPorts) {
      deliver(world.slot(player), buttons(0), port);
      deliver(world.slot(player), kGoodbye, port);
    }
  }
}

// What is still held after the sequence, replayed from the recorded calls; empty when
// nothing is.
std::string stillHeld(World& world) {
  std::ostringstream held;
  std::map<int, int> keys;
  bool mouseDown[3] = {};
  std::map<int, unsigned> lastButtons;
  for (const PlatformCall& call : world.recording.calls()) {
    switch (call.kind) {
      case PlatformCall::kKeyDown:
        ++keys[call.a];
        break;
      case PlatformCall::kKeyUp:
        if (--keys[call.a] < 0) {
          held << "key 0x" << std::hex << call.a << std::dec << " went up while not down\n";
        }
        break;
      case PlatformCall::kMouseButton:
        mouseDown[call.a % 3] = call.b != 0;
        break;
      case PlatformCall::kUpdate:
        lastButtons[call.a] = static_cast<unsigned>(call.joystick.buttons);
        break;
      default:
        break;
    }
  }
  for (const auto& [scanCode, count] : keys) {
    if (count > 0) {
      held << "key 0x" << std::hex << scanCode << std::dec << " down " << count << " times\n";
    }
  }
  for (int button = 0; button < 3; ++button) {
    if (mouseDown[button]) {
      held << "mouse button " << button << " down\n";
    }
  }
  for (const auto& [device, buttons] : lastButtons) {
    if (buttons != 0) {
      held << "device " << device << " last reported buttons 0x" << std::hex << buttons << std::dec
           << "\n";
    }
  }
  for (int player = 1; player <= 2; ++player) {
    ButtonMapper& mapper = world.slot(player).mapper();
    if (mapper.joystickState().buttonMask != 0) {
      held << "player " << player << " joystick mask 0x" << std::hex
           << mapper.joystickState().buttonMask << std::dec << "\n";
    }
    for (int code = 0; code < kPlainButtonCount; ++code) {
      if (mapper.held(code)) {
        held << "player " << player << " holds code " << code << "\n";
      }
    }
    for (int face = 0; face < kFaceButtons; ++face) {
      if (mapper.turbo().held(face)) {
        held << "player " << player << " turbo holds face " << face << "\n";
      }
    }
  }
  if (world.assist.motion().moving) {
    held << "the pointer moves\n";
  }
  return held.str();
}

TEST(NothingLeftHeldTest, AfterEveryClientLetGoNothingIsHeld) {
  // The goodbyes' log lines.
  CapturedLog log;
  for (unsigned seed = 1; seed <= kSequences; ++seed) {
    auto world = std::make_unique<World>();
    std::ostringstream trace;
    runSequence(*world, seed, trace);
    const std::string held = stillHeld(*world);
    ASSERT_TRUE(held.empty()) << "seed " << seed << ":\n" << held << "after:\n" << trace.str();
  }
}

}  // namespace
}  // namespace vorlap::testing
