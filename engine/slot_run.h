#pragma once
// SlotRun: one run of a player slot, from a start to its slot close. The threads of a run
// hold it and end once it is stopped; the run owns its sockets, so a late thread of an
// earlier run never blocks on, stores or closes a socket of the next run.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include "net/address_filter.h"
#include "net/sender_id.h"
#include "net/transport.h"

namespace vorlap {

class SlotRun {
 public:
  bool stopRequested() const { return stop_.load(); }
  // Sets the stop request and wakes the run's sleeping threads; the slot close then closes
  // the sockets, which wakes the blocked ones.
  void requestStop();
  // Sleeps up to `duration`; returns early, with true, once the run is stopped.
  bool sleepUnlessStopped(std::chrono::milliseconds duration);

  // The end of each thread's socket set-up (failed or not), so that the start waits for it
  // instead of guessing with a fixed sleep. Each is marked after the thread's set-up lines.
  void markListenerSetUp();
  void markReceiveSetUp();
  // False when `timeout` passed first.
  bool waitListenerSetUp(std::chrono::milliseconds timeout);
  bool waitReceiveSetUp(std::chrono::milliseconds timeout);

  // The disconnect datagram: ends this run's presence connection and sets the disconnected
  // mark, which the next accepted connection clears.
  void disconnect();
  // The disconnect datagram of `sender`: disconnect() only when the presence connection held
  // is that UDP sender's address's, so that another client's goodbye never ends it.
  void disconnectFrom(const SenderId& sender);

  // Closes the three sockets that are still open; each exactly once.
  void closeSockets();

  // The run's threads, counted from their launch to their end, so that a failing one can
  // wait for the others before it lets go of what the player holds.
  void threadStarted();
  void threadEnded();
  // False when `timeout` passed before no more than `remaining` threads were running.
  bool waitThreads(int remaining, std::chrono::milliseconds timeout);
  // The address (network byte order) of the presence connection held, for the clients
  // list; set by the listener with the connection, cleared wherever it ends.
  void setPresencePeer(std::uint32_t address);
  void clearPresencePeer();
  // False while no presence connection is held.
  bool presencePeer(std::uint32_t* address) const;

  // The senders this run serves: set by the start before the run's threads begin, read-only
  // after.
  std::shared_ptr<const net::AddressFilter> senders;
  std::atomic<std::uint8_t> listenerSetupFailed{0};
  std::atomic<std::uint8_t> receiveSetupFailed{0};
  std::atomic<std::uint8_t> disconnected{0};
  net::SocketField listeningSocket;
  net::SocketField presenceSocket;
  net::SocketField receiveSocket;

 private:
  bool waitFor(const bool& flag, std::chrono::milliseconds timeout);

  std::atomic<bool> stop_{false};
  // Bit 32 set while a connection is held, the address in the low 32 bits: one word, so a
  // reader never pairs one connection's flag with another's address.
  std::atomic<std::uint64_t> presencePeer_{0};
  std::mutex mutex_;
  std::condition_variable changed_;
  bool listenerSetUp_ = false;
  bool receiveSetUp_ = false;
  int threads_ = 0;
};

}  // namespace vorlap
