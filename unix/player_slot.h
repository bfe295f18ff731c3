#pragma once
// PlayerSlot: one player of the keyboard-only servers. Two exist for the life of the
// program, on ports 2001 and 2002.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

#include "protocol/pad_packet.h"
#include "protocol/transport.h"
#include "unix/key_output.h"
#include "unix/turbo.h"

namespace vorlap::keyboard {

// One run of a slot, from a start to its slot close. The threads of a run hold it and end
// when it is stopped, so a quick stop and start never leaves a thread of the earlier run
// (a second turbo worker, a receive loop) acting on the slot; each run owns its sockets,
// so a late thread never closes a socket of the next run.
class SlotRun {
 public:
  bool stopRequested() const { return stop_.load(); }
  // Sets the stop request and wakes the run's sleeping threads.
  void requestStop();
  // Sleeps up to `duration`; returns early once the run is stopped.
  void sleepUnlessStopped(std::chrono::milliseconds duration);

  // The threads report the end of their socket set-up (failed or not) so that the start
  // action can test the set-up failed flags without a fixed sleep. Each mark is made before
  // the thread's first log line: the GUI thread waits here while holding FLTK's lock.
  void markListenerSetUp();
  void markReceiveSetUp();
  void waitListenerSetUp();
  void waitReceiveSetUp();

  std::atomic<std::uint8_t> listenerSetupFailed{0};
  std::atomic<std::uint8_t> receiveSetupFailed{0};
  net::SocketField listeningSocket;
  net::SocketField presenceSocket;
  net::SocketField receiveSocket;

 private:
  void waitFor(const bool& flag);

  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::condition_variable changed_;
  bool listenerSetUp_ = false;
  bool receiveSetUp_ = false;
};

class PlayerSlot {
 public:
  // `logPrefix` is the port text put in front of the slot's log lines (at most 7 chars).
  PlayerSlot(int port, const char* logPrefix, KeyOutput& keys, const TurboCounters& counters);
  PlayerSlot(const PlayerSlot&) = delete;
  PlayerSlot& operator=(const PlayerSlot&) = delete;

  int port() const { return port_; }
  const char* logPrefix() const { return logPrefix_; }
  const TurboCounters& counters() const { return counters_; }
  // A log line of the slot: the prefix and `message`, appended whole so that another
  // thread's line cannot land in its middle.
  void log(const char* message) const;

  // The receive loop hands over each datagram here (any length; only the first three bytes
  // are read and a shorter one keeps the rest of the receive buffer). When the three bytes
  // differ from the previous copy, every changed bit of bytes 1 and 2 becomes one key down
  // or key up, in wire order, and the turbo flags follow. Ignored while the output is closed.
  void acceptDatagram(const std::uint8_t* datagram, std::size_t length);

  // Output is opened by a start before its receive loop runs. Closing it sends the key ups
  // of the buttons still held, so no key stays down in the receiving window once the player
  // stops, and forgets them (the next press after a restart is a fresh key down).
  void openOutput();
  void closeOutput();

  // One key event under the slot's lock; the turbo worker's way out.
  void sendKey(int button, bool down);

  // The start action's run record. Only the GUI thread (or a test's main thread) starts and
  // closes a slot; the lock makes the hand-over to the threads explicit.
  std::shared_ptr<SlotRun> beginRun();
  std::shared_ptr<SlotRun> currentRun() const;
  // Hands the run to the slot close; afterwards the slot has no run.
  std::shared_ptr<SlotRun> takeRun();

  // Threads of any run of this slot that have not ended yet. A slot outlives its threads:
  // the program's slots live until the process ends, a test waits for this to reach 0.
  int runningThreads() const { return runningThreads_.load(std::memory_order_acquire); }
  void threadStarted() { runningThreads_.fetch_add(1, std::memory_order_relaxed); }
  // The thread's last touch of the slot.
  void threadEnded() { runningThreads_.fetch_sub(1, std::memory_order_release); }

  // Turbo state per face button: held (the button is down) and armed (down, and no pulse has
  // run since). Written by the datagram handling, read and disarmed by the turbo worker.
  std::atomic<std::uint8_t> turboHeld[kFaceButtonCount] = {};
  std::atomic<std::uint8_t> turboArmed[kFaceButtonCount] = {};
  std::atomic<std::int32_t> lastReceiveResult{0};

 private:
  void handleButtonDatagram();

  const int port_;
  char logPrefix_[8] = {};
  KeyOutput& keys_;
  const TurboCounters& counters_;

  // Guards the buffers, the output gate and every call on keys_.
  std::mutex lock_;
  std::uint8_t receiveBuffer_[kShortPacketSize] = {};
  std::uint8_t previous_[kShortPacketSize] = {};
  bool outputOpen_ = false;

  std::atomic<int> runningThreads_{0};
  mutable std::mutex runLock_;
  std::shared_ptr<SlotRun> run_;
};

}  // namespace vorlap::keyboard
