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
#include <string>
#include <vector>

#include "engine/slot_run.h"
#include "log/event_log.h"
#include "mapping/turbo.h"
#include "net/address_filter.h"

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

// The UDP sender of a datagram, both fields in network byte order as received.
struct Sender {
  std::uint32_t address;
  std::uint16_t port;
};

class SlotHooks {
 public:
  // Receive loop: one datagram of 1 to datagramBytes bytes, received by `run`.
  virtual void datagram(SlotRun& run, const std::uint8_t* bytes, std::size_t length,
                        const Sender& sender) = 0;
  // Listener: a presence connection was accepted (and logged) from `address`.
  virtual void connectionAccepted(const std::string& address) { static_cast<void>(address); }
  // Listener: the presence connection held began or ended (SlotRun::presencePeer).
  virtual void presenceChanged() {}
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

  // The run in progress, empty while the slot is stopped.
  std::shared_ptr<SlotRun> currentRun() const;
  // Threads of any run that have not ended yet; the slot must outlive them.
  int runningThreads() const;
  // False when `timeout` passed before every thread of every run had ended.
  bool waitThreadsEnded(std::chrono::milliseconds timeout) const;

 private:
  using Entry = void (SlotEngine::*)(const std::shared_ptr<SlotRun>& run);
  // `name` is the thread's name in the system's tools (top -H, gdb), at most 15 characters.
  bool launch(Entry entry, const char* name, const std::shared_ptr<SlotRun>& run);
  void threadEnded();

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
};

}  // namespace vorlap
