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

namespace vorlap {

using ClientClock = std::chrono::steady_clock;

struct ClientEntry {
  Sender sender;
  ClientClock::time_point lastSent;
};

class ClientList {
 public:
  // Enough for every hand-held of a household on one port; a flood from ever new source
  // ports replaces the senders silent longest instead of growing the list.
  static constexpr std::size_t kLimit = 64;

  // A datagram from `sender` at `when`; true when the sender was not on the list before.
  bool sent(const Sender& sender, ClientClock::time_point when);
  // True when `sender` was on the list.
  bool remove(const Sender& sender);
  // True when the list held anyone.
  bool clear();
  // The senders in the order they were first heard.
  std::vector<ClientEntry> entries() const;

 private:
  mutable std::mutex mutex_;
  std::vector<ClientEntry> entries_;
};

}  // namespace vorlap
