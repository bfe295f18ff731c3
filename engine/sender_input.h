#pragma once
// SenderInput: the senders of one player slot and the program's handling of their
// datagrams, one call at a time under the input lock. It keeps the sender table and the
// clock, hands each datagram to the hooks, and holds the release rules: a sender's goodbye
// or release, the end of an address's presence connection, and the silence rules (the
// release-after time, and the dead-peer bound of an address whose presence connection another
// address took). It logs through the function it is given and knows nothing of the slot's
// threads or sockets.
//
// Lock order: the input lock first, then the slot engine's own (which the log function takes
// for the prefix). No call made under the engine's lock takes the input lock.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/sender_table.h"
#include "engine/slot_hooks.h"
#include "net/sender_id.h"

namespace vorlap {

class SenderInput {
 public:
  // Appends one line of the slot's log: `message` after the slot's prefix.
  using Log = std::function<void(const std::string& message)>;

  SenderInput(SlotHooks& hooks, Log log);
  SenderInput(const SenderInput&) = delete;
  SenderInput& operator=(const SenderInput&) = delete;

  // The clock of the silence rules: the steady clock unless a test sets another.
  void setClock(std::function<SteadyTime()> clock);
  SteadyTime now() const;
  // How long a sender that holds something may stay silent before what it holds is let go;
  // zero (the default) never. Read at each wait.
  void setReleaseAfter(std::chrono::seconds silence) { releaseAfter_.store(silence.count()); }

  // Hands one datagram from `sender` to the hooks. False when it was dropped: `run` was
  // stopped meanwhile, or it is a new sender's and every place of the table holds something.
  // `run` is the run it came in on, null outside a run.
  bool deliver(SlotRun* run, const std::uint8_t* bytes, std::size_t length, const SenderId& sender);
  // Lets go of what `sender` holds, as its goodbye would; what other senders hold stays.
  Released releaseSender(const SenderId& sender);
  // The same for every UDP sender from `address` (network order): the end of that address's
  // presence connection.
  Released releaseAddress(std::uint32_t address);
  // Lets go of everything the player holds and forgets every sender.
  Released releaseAll();
  // Runs `change`, which lets go of everything the player holds itself (a mode switch),
  // between two datagrams, and forgets every sender with it, as a stop does.
  void forgetSendersWith(const std::function<void()>& change);

  // Lets go of the UDP senders that hold something and have been silent too long, each with a
  // log line: for the release-after time, or, from an address whose presence connection
  // another address took, for the dead-peer bound (every sender of that address together,
  // once none of them has sent for that long since the connection was taken). Returns when
  // the next one is due, none while nothing is.
  std::optional<SteadyTime> releaseSilent();
  // releaseSilent, then how long a wait may last in milliseconds: until the next release is
  // due (at least 1, at most `longestMs` unless that is negative), or -1 for as long as it
  // takes.
  int silenceWaitMs(int longestMs);
  // The presence connection is `to`'s now; when it was another address's (`taken`), that
  // address's senders come under the dead-peer bound, and `to`'s are no longer under it.
  void presenceMoved(bool taken, std::uint32_t from, std::uint32_t to);

  // What the silence of an address that lost its presence connection to another address may
  // last before what its senders hold is let go: as long as keep-alive takes at most to find
  // a dead peer of a connection held.
  static constexpr std::chrono::seconds kDeadPeerBound{15};

 private:
  // Each with the input lock held.
  Released releaseLocked(SenderRecord& record);
  Released releaseAddressLocked(std::uint32_t address);
  // Whether a UDP sender from `address` is in the table.
  bool hasSenderLocked(std::uint32_t address) const;
  std::optional<SteadyTime> nextSilenceLocked() const;
  // The dead-peer bound's part of releaseSilent: the addresses whose presence connection was
  // taken and that have been silent for it are let go, those without a sender any more are
  // forgotten; returns when the next is due (none while none of them holds anything).
  std::optional<SteadyTime> releaseTakenLocked(SteadyTime now);

  SlotHooks& hooks_;
  const Log log_;

  mutable std::mutex mutex_;
  SenderTable table_;
  // Whether the full table's line is written since a newcomer last found a place: a flood of
  // newcomers costs one line, not a line a datagram on the receive path.
  bool fullTold_ = false;
  std::function<SteadyTime()> clock_;
  std::atomic<long long> releaseAfter_{0};
  // Addresses whose presence connection another address took, and when: at most one entry
  // an address, and only while the address has a sender in the table, so at most kCapacity.
  struct TakenPresence {
    std::uint32_t address;
    SteadyTime at;
  };
  std::vector<TakenPresence> taken_;
  // The size of taken_, so that a datagram's wait looks at the rules without the lock while
  // neither is in force.
  std::atomic<std::size_t> takenCount_{0};
};

}  // namespace vorlap
