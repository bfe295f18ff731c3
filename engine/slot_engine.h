#pragma once
// SlotEngine: the network side of one player slot, the same in the three programs: the start
// and the slot close, the three threads of a run (presence listener, receive loop, turbo
// worker), their failures and the slot's log lines. The senders and their datagrams are the
// slot's SenderInput, which the engine feeds. What a datagram does, what an accepted client is
// told and which output a turbo pulse drives are the program's, supplied through SlotHooks;
// what the programs read differently from the wire is SlotSettings data (slot_hooks.h).
//
// Lock order: the input lock (SenderInput's) first, then the engine's own. The engine never
// takes the input lock while it holds its own.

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
#include <utility>
#include <vector>

#include "engine/sender_input.h"
#include "engine/sender_table.h"
#include "engine/slot_hooks.h"
#include "engine/slot_run.h"
#include "log/event_log.h"
#include "mapping/turbo.h"
#include "net/address_filter.h"
#include "net/sender_id.h"

namespace vorlap {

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

  // The senders, one call at a time under the input lock (sender_input.h).
  void setReleaseAfter(std::chrono::seconds silence) { input_.setReleaseAfter(silence); }
  void setClock(std::function<SteadyTime()> clock) { input_.setClock(std::move(clock)); }
  // The time on that clock.
  SteadyTime now() const { return input_.now(); }
  // Hands one datagram from `sender` to the program, as the receive loop does with each one
  // it takes; a client of another transport hands its messages in the same way. Any thread.
  void deliver(const std::uint8_t* bytes, std::size_t length, const SenderId& sender) {
    input_.deliver(currentRun().get(), bytes, length, sender);
  }
  // The same for a client of another transport (a web page's socket) while the slot runs,
  // with the receive loop's length rules; dropped while it is stopped, as a datagram to a
  // closed port is, and while the senders' table is full of holders. False when it was
  // dropped. Any thread.
  bool deliverWhileRunning(const std::uint8_t* bytes, std::size_t length, const SenderId& sender);
  Released releaseSender(const SenderId& sender) { return input_.releaseSender(sender); }
  Released releaseAddress(std::uint32_t address) { return input_.releaseAddress(address); }
  Released releaseAll() { return input_.releaseAll(); }
  // A client that still holds a button after `change` presses it afresh with its next
  // datagram, in the new mode.
  void forgetSendersWith(const std::function<void()>& change) { input_.forgetSendersWith(change); }
  std::optional<SteadyTime> releaseSilent() { return input_.releaseSilent(); }

  // A worker that serves the player from outside the slot (the pointer motion) failed: the
  // same as a failing thread of the slot's own (below).
  void workerFailed(const char* worker, const std::string& what);
  // Called on the failing thread once a failed worker has left the player stopped, so that
  // the window shows it stopped.
  void setStoppedNotice(std::function<void()> notice);
  // Called each time the slot starts or stops (a start, a slot close, a failed worker), once
  // currentRun() says so, on the thread that made the change and with no lock of the slot's
  // held.
  void setRunNotice(std::function<void()> notice);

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
  void runChanged() const;
  // The slot close of `expected` only while it is the run in progress; endRun closes `run`
  // (none: only the line and the socket layer's release).
  void closeRun(const std::shared_ptr<SlotRun>& expected);
  void endRun(const std::shared_ptr<SlotRun>& run);
  // A failed worker of `run`, reported on `ownThreads` of the run's threads (the failing one,
  // or none): logged, the run stopped, what the player holds let go, the "[X]" line.
  void failed(const std::shared_ptr<SlotRun>& run, const char* worker, const std::string& what,
              int ownThreads);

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
  std::function<void()> runNotice_;

  // Made last: its log function reads the prefix under mutex_.
  SenderInput input_;
};

}  // namespace vorlap
