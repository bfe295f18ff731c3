#pragma once
// The senders of one player slot. Each sender's datagrams are compared with its own last
// button datagram, never with another sender's, and what one sender holds can be let go on
// its own (its goodbye, the end of its presence connection, its silence). The table is
// bounded: a new sender takes a free place, else the place of the sender heard longest ago
// that holds nothing; while every sender holds something there is none, and no holder is let
// go to make one.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "net/pad_packet.h"
#include "net/sender_id.h"

namespace vorlap {

using SteadyTime = std::chrono::steady_clock::time_point;

struct SenderRecord {
  SenderId id;
  // The sender's last button datagram as the program keeps it; all zero for a new sender.
  std::uint8_t buttons[kPacketSize] = {};
  SteadyTime heard{};
  // Whether anything the sender pressed or moved may still be held: its buttons, and what
  // its sticks started. Kept by the program after each of the sender's datagrams.
  bool holds = false;
};

class SenderTable {
 public:
  static constexpr std::size_t kCapacity = 16;

  SenderRecord* find(const SenderId& id);
  // A record for `id`, which has none: in a free place, else in the place of the sender
  // heard longest ago that holds nothing. Null when every sender holds something.
  SenderRecord* place(const SenderId& id);
  void forget(const SenderRecord& record);
  void clear();

  // The buttons that senders other than `except` hold (every sender's when null).
  ButtonBits heldByOthers(const SenderRecord* except) const;

  template <typename Visit>
  void forEach(Visit&& visit) {
    for (std::size_t i = 0; i < kCapacity; ++i) {
      if (used_[i]) {
        visit(records_[i]);
      }
    }
  }
  template <typename Visit>
  void forEach(Visit&& visit) const {
    for (std::size_t i = 0; i < kCapacity; ++i) {
      if (used_[i]) {
        visit(records_[i]);
      }
    }
  }

 private:
  SenderRecord records_[kCapacity];
  bool used_[kCapacity] = {};
};

// What a release let go of, for the log line that says so.
struct Released {
  // Buttons whose keys (or mouse buttons) went up, and buttons of the virtual joystick.
  int keys = 0;
  int joystickButtons = 0;
  bool pointerMotion = false;
  bool joystickAxes = false;

  Released& operator+=(const Released& other);
  bool any() const { return keys > 0 || joystickButtons > 0 || pointerMotion || joystickAxes; }
  // "2 keys", "1 joystick button, joystick axes", "pointer motion"; empty for nothing.
  std::string text() const;
};

}  // namespace vorlap
