#pragma once
// ClientList: the senders a player slot has heard from in its run, each with the time of its
// last datagram, for the setup window's clients tab. Used by the receive loop, which notes
// each datagram, and read from the GUI thread; one lock guards it.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "engine/slot_engine.h"
#include "net/pad_packet.h"

namespace vorlap {

using ClientClock = std::chrono::steady_clock;

struct ClientEntry {
  SenderId sender;
  ClientClock::time_point lastSent;
  // The buttons its last button datagram holds.
  ButtonBits held;
};

class ClientList {
 public:
  // Enough for every hand-held of a household on one port; a flood from ever new source
  // ports replaces the senders silent longest instead of growing the list.
  static constexpr std::size_t kLimit = 64;
  // A client with nothing else to show it is there (no presence connection, no socket of its
  // own) and that holds nothing leaves the list after this long without a datagram.
  static constexpr std::chrono::seconds kSilence{60};

  // A datagram from `sender` at `when`; true when the sender was not on the list before.
  bool sent(const SenderId& sender, ClientClock::time_point when);
  // The buttons `sender` holds now, kept here so that a reader never waits for the input.
  void setHeld(const SenderId& sender, const ButtonBits& held);
  // True when `sender` was on the list.
  bool remove(const SenderId& sender);
  // Removes the UDP clients from `address` (network order); true when there was one.
  bool removeUdpFrom(std::uint32_t address);
  // Removes `sender` when it holds nothing and its last datagram came at `heardBefore` or before;
  // true when it did.
  bool removeSilent(const SenderId& sender, ClientClock::time_point heardBefore);
  // True when the list held anyone.
  bool clear();
  // The senders in the order they were first heard.
  std::vector<ClientEntry> entries() const;

 private:
  mutable std::mutex mutex_;
  std::vector<ClientEntry> entries_;
};

}  // namespace vorlap
