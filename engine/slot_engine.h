#pragma once
// SlotEngine: the network side of one player slot, the same in the three programs: the start
// and the slot close, and the three threads of a run (presence listener, receive loop, turbo
// worker). What a datagram does, what an accepted client is told and which output a turbo
// pulse drives are the program's, supplied through SlotHooks; what the programs read
// differently from the wire is SlotSettings data.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/sender_table.h"
#include "engine/slot_run.h"
#include "log/event_log.h"
#include "mapping/turbo.h"
#include "net/address_filter.h"
#include "net/sender_id.h"

namespace vorlap {

struct SlotSettings {
  // Bytes read of each datagram (5 for VorlapWin, 3 for the keyboard-only servers).
  std::size_t datagramBytes;
  // VorlapWin drops a longer datagram; the keyboard-only servers cut it to datagramBytes.
  bool oversizedDropped;
  // The presence connection's content is read and discarded in pieces of this size.
  std::size_t presenceReadBytes;
  // The user can type another port (VorlapWin); the keyboard-only servers' ports are fixed.
  bool portEditable;
};

// What becomes of a sender after one of its datagrams.
enum class SenderFate { kStays, kLeft };

// What the program does with its senders' datagrams. Every call but the turbo worker's runs
// under the slot's input lock, one at a time, whichever thread makes it (the receive loop,
// the presence listener, a failing worker, the GUI thread's stop).
class SlotHooks {
 public:
  // One datagram of 1 to datagramBytes bytes from `sender`, whose record holds its last
  // button datagram as the program left it there, and whose holds flag the program keeps
  // true while anything the sender pressed or moved is held. `senders` holds every sender of
  // the slot, this one among them. `run` is the run it came in on, null outside a run.
  // kLeft when the sender said goodbye: its record goes.
  virtual SenderFate datagram(SlotRun* run, const std::uint8_t* bytes, std::size_t length,
                              SenderRecord& sender, const SenderTable& senders) = 0;
  // Lets go of what `sender` holds that no other sender holds, as its goodbye does; the
  // engine then clears the record.
  virtual Released release(SenderRecord& sender, const SenderTable& senders) = 0;
  // Lets go of everything the player holds (a stop, a failed worker); the engine then
  // forgets every sender.
  virtual Released releaseAll(const SenderTable& senders) = 0;
  // Listener: a presence connection was accepted (and logged) from `address`.
  virtual void connectionAccepted(const std::string& address) { static_cast<void>(address); }
  // Listener: the presence connection held began or ended (SlotRun::presencePeer).
  virtual void presenceChanged() {}
  // Receive loop: the datagrams of a burst, more than one taken off the socket at once, come
  // between these two calls, so that the program may send their output together.
  virtual void burstBegins() {}
  virtual void burstEnded() {}
  // Turbo worker: the player's turbo flags, and one key event of a pulse of face button
  // `face` (0 Y, 1 B, 2 X, 3 A).
  virtual TurboFlags& turboFlags() = 0;
  virtual void turboKey(int face, bool down) = 0;

 protected:
  ~SlotHooks() = default;
};

// Where the address lines of a start come from: the interfaces' addresses; only when there is
// none, the host-name lookup, which is given kLookupWait at most.
struct AddressLookup {
  std::function<std::vector<std::string>()> interfaces;
  std::function<std::string()> hostName;
};

class SlotEngine {
 public:
  SlotEngine(SlotHooks& hooks, const SlotSettings& settings, const TurboCounters& counters);
  SlotEngine(const SlotEngine&) = delete;
  SlotEngine& operator=(const SlotEngine&) = delete;

  // The port as typed (used modulo 65536) and the text put in front of the slot's log lines
  // (cut to 7 characters). Both may change while the slot runs; a new start binds anew.
  void setPort(std::int32_t port) { port_.store(port); }
  std::int32_t port() const { return port_.load(); }
  void setLogPrefix(const char* text);
  // Which senders the slot serves; read at each start, so that the default takes the
  // interfaces' subnets as they are then. Without one, the default LAN-only filter.
  void setAllowedSenders(std::function<net::AddressFilter()> senders);
  void setAddressLookup(AddressLookup lookup);
  std::string logPrefix() const;
  // A log line of the slot: the prefix and `message`, appended whole. Lines of traffic are
  // folded when they repeat; those of a start's set-up are not.
  void log(const std::string& message, Folding folding = Folding::kRepeats) const;

  // The start: the presence listener; once its socket set-up succeeded, the receive loop
  // and the turbo worker. True when both sockets were set up. A start that fails after the
  // listener came up ends what it started with the slot close. Called by one thread (the
  // GUI thread) while the slot is stopped.
  bool start();
  // The slot close: the run stopped, its open sockets closed (waking its blocked threads),
  // the log prefix and " server close.\n" appended, the socket layer released.
  void close();

  // How long a sender that holds something may stay silent before what it holds is let go;
  // zero (the default) never. Read at each of the receive loop's waits.
  void setReleaseAfter(std::chrono::seconds silence) { releaseAfter_.store(silence.count()); }
  // The clock of the silence rule: the steady clock unless a test sets another.
  void setClock(std::function<SteadyTime()> clock);

  // Hands one datagram from `sender` to the program, as the receive loop does with each one
  // it takes; a client of another transport hands its messages in the same way. Any thread.
  void deliver(const std::uint8_t* bytes, std::size_t length, const SenderId& sender);
  // The same for a client of another transport (a web page's socket) while the slot runs,
  // with the receive loop's length rules; dropped while it is stopped, as a datagram to a
  // closed port is, and while the senders' table is full of holders. False when it was
  // dropped. Any thread.
  bool deliverWhileRunning(const std::uint8_t* bytes, std::size_t length, const SenderId& sender);
  // Lets go of what `sender` holds, as its goodbye would; what other senders hold stays.
  Released releaseSender(const SenderId& sender);
  // The same for every UDP sender from `address` (network order): the end of that address's
  // presence connection.
  Released releaseAddress(std::uint32_t address);
  // Lets go of everything the player holds and forgets every sender.
  Released releaseAll();
  // Runs `change`, which lets go of everything the player holds itself (a mode switch),
  // between two datagrams, and forgets every sender with it, as a stop does: a client that
  // still holds a button presses it afresh with its next datagram, in the new mode.
  void forgetSendersWith(const std::function<void()>& change);
  // Lets go of the UDP senders that hold something and have been silent too long, each with a
  // log line: for the release-after time, or, from an address whose presence connection
  // another address took, for the dead-peer bound (every sender of that address together,
  // once none of them has sent for that long since the connection was taken). Returns when
  // the next one is due, none while nothing is. The receive loop and the presence listener
  // call it around each of their waits.
  std::optional<SteadyTime> releaseSilent();
  // What the silence of an address that lost its presence connection to another address may
  // last before what its senders hold is let go: as long as keep-alive takes at most to find
  // a dead peer of a connection held.
  static constexpr std::chrono::seconds kDeadPeerBound{15};

  // A worker that serves the player from outside the slot (the pointer motion) failed: the
  // same as a failing thread of the slot's own (below).
  void workerFailed(const char* worker, const std::string& what);
  // Called on the failing thread once a failed worker has left the player stopped, so that
  // the window shows it stopped.
  void setStoppedNotice(std::function<void()> notice);

  // The run in progress, empty while the slot is stopped.
  std::shared_ptr<SlotRun> currentRun() const;
  // Threads of any run that have not ended yet; the slot must outlive them.
  int runningThreads() const;
  // False when `timeout` passed before every thread of every run had ended.
  bool waitThreadsEnded(std::chrono::milliseconds timeout) const;

 private:
  using Entry = void (SlotEngine::*)(const std::shared_ptr<SlotRun>& run);
  // `name` is the thread's name in the system's tools (top -H, gdb), at most 15 characters;
  // `worker` names it in the log when it fails.
  bool launch(Entry entry, const char* name, const char* worker,
              const std::shared_ptr<SlotRun>& run);
  void threadEnded();
  // The slot close of `expected` only while it is the run in progress; endRun closes `run`
  // (none: only the line and the socket layer's release).
  void closeRun(const std::shared_ptr<SlotRun>& expected);
  void endRun(const std::shared_ptr<SlotRun>& run);
  // A failed worker of `run`, reported on `ownThreads` of the run's threads (the failing one,
  // or none): logged, the run stopped, what the player holds let go, the "[X]" line.
  void failed(const std::shared_ptr<SlotRun>& run, const char* worker, const std::string& what,
              int ownThreads);

  // False when the datagram was dropped: `run` was stopped meanwhile, or it is a new
  // sender's and every place of the table holds something.
  bool deliverTo(SlotRun* run, const std::uint8_t* bytes, std::size_t length,
                 const SenderId& sender);
  // Each with the input lock held.
  Released releaseLocked(SenderRecord& record);
  Released releaseAddressLocked(std::uint32_t address);
  // Whether a UDP sender from `address` is in the table.
  bool hasSenderLocked(std::uint32_t address) const;
  std::optional<SteadyTime> nextSilenceLocked() const;
  // The presence connection is `to`'s now; when it was another address's, that address's
  // senders come under the dead-peer bound, and `to`'s are no longer under it.
  void presenceMoved(bool taken, std::uint32_t from, std::uint32_t to);
  // The dead-peer bound's part of releaseSilent: the addresses whose presence connection was
  // taken and that have been silent for it are let go, those without a sender any more are
  // forgotten; returns when the next is due (none while none of them holds anything).
  std::optional<SteadyTime> releaseTakenLocked(SteadyTime now);
  // How long the receive loop or the listener may wait: until the next silence is due, -1 for
  // as long as it takes.
  int silenceWaitMs();

  std::string failureReason(const char* kind, const net::SocketError& why) const;
  void presenceListener(const std::shared_ptr<SlotRun>& run);
  void holdPresence(SlotRun& run);
  void receiveLoop(const std::shared_ptr<SlotRun>& run);
  void turboWorker(const std::shared_ptr<SlotRun>& run);
  std::uint16_t boundPort() const { return static_cast<std::uint16_t>(port_.load()); }
  // Logs the refusal of `address` when the slot's notice says it is due.
  void refuse(const net::AddressFilter& filter, std::uint32_t address);

  SlotHooks& hooks_;
  const SlotSettings settings_;
  const TurboCounters& counters_;
  std::atomic<std::int32_t> port_{0};

  mutable std::mutex mutex_;
  mutable std::condition_variable threadsChanged_;
  char logPrefix_[8] = {};
  std::shared_ptr<SlotRun> run_;
  int liveThreads_ = 0;
  std::function<net::AddressFilter()> senders_;
  AddressLookup lookup_;
  net::RefusalNotice refusals_;
  std::function<void()> stoppedNotice_;

  // The senders and the program's handling of their datagrams, one call at a time.
  mutable std::mutex inputMutex_;
  SenderTable table_;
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
