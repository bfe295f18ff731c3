// The keyboard-only servers' datagram handling and turbo under arbitrary input: datagrams of
// any length from two clients, turbo passes at any rate, the output closed and opened again.
// Its property: every key down has had its key up once both clients send all-released, and
// closing the output leaves nothing down.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "engine/keyboard_slot.h"
#include "mapping/turbo.h"

namespace {

using namespace vorlap;

constexpr SenderId kClients[] = {SenderId::udp(0x0100007F, 0x1000),
                                 SenderId::udp(0x0100007F, 0x1001)};

class CountingKeys : public keyboard::KeyOutput {
 public:
  void keyDown(int button) override { ++balance[index(button)]; }
  void keyUp(int button) override { --balance[index(button)]; }
  // Buttons outside 0 to 13 would be ignored by a real output; they must not occur.
  static int index(int button) {
    if (button < 0 || button >= kPlainButtonCount) {
      std::abort();
    }
    return button;
  }
  int balance[kPlainButtonCount] = {};
};

void checkNothingDown(const CountingKeys& keys, const char* when) {
  for (int button = 0; button < kPlainButtonCount; ++button) {
    // A key up without its key down is harmless; a key left down is not.
    if (keys.balance[button] > 0) {
      std::fprintf(stderr, "button %d held %s\n", button, when);
      std::abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  CountingKeys keys;
  TurboCounters counters;
  keyboard::KeyboardSlot slot(2001, "2001", keys, counters);
  slot.openOutput();
  unsigned tick = 0;
  std::size_t at = 0;
  const auto next = [&] { return at < size ? data[at++] : std::uint8_t{0}; };
  while (at < size) {
    const std::uint8_t op = next();
    if (op % 4 == 3) {
      counters.rate[op / 4 % kFaceButtons].store(next() % 7);
      turboPass(
          slot.turbo(), counters, tick,
          [&](int face, bool down) { slot.sendKey(kFirstFaceCode + face, down); }, [] {});
      tick = nextTurboTick(tick);
    } else if (op % 16 == 2) {
      slot.closeOutput();
      checkNothingDown(keys, "after the output closed");
      slot.openOutput();
    } else {
      std::vector<std::uint8_t> datagram;
      const int length = next() % 6;
      for (int i = 0; i < length; ++i) {
        datagram.push_back(next());
      }
      slot.engine().deliver(datagram.data(), datagram.size(), kClients[op / 4 % 2]);
    }
  }
  const std::uint8_t released[] = {'r', 0, 0};
  for (const SenderId& client : kClients) {
    slot.engine().deliver(released, sizeof released, client);
  }
  checkNothingDown(keys, "after all-released");
  slot.closeOutput();
  checkNothingDown(keys, "after the output closed");
  return 0;
}
