#pragma once
// PlayerSlot: one player's network state. Exactly two exist for the life of the program.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "protocol/pad_packet.h"
#include "protocol/transport.h"
#include "win/mapping/button_mapper.h"

namespace vorlap {

// One run of a slot, from its start to its close. Each thread holds the run it was started
// for and ends when that run is stopped, so a quick stop and start never leaves a thread of
// the earlier run acting on the new one.
class SlotRun {
 public:
  bool stopRequested() const { return stop_.load(); }
  void requestStop();

  // Socket set-up completion, so that the start action waits for the threads' set-up
  // instead of guessing with a fixed sleep.
  void markListenerSetUp();
  void markReceiveSetUp();
  // True once the set-up is done; false when `timeoutMs` passed first.
  bool waitListenerSetUp(int timeoutMs);
  bool waitReceiveSetUp(int timeoutMs);
  // Sleeps up to `milliseconds`; returns early, with true, once the run is stopped.
  bool sleepUnlessStopped(int milliseconds);

  // Runs `action` under the run's lock unless the run is stopped; true when it ran. The slot
  // close stops the run before it closes the slot's sockets, so a thread that stores or
  // closes a socket field this way never touches a socket of a later run. `action` must not
  // call back into this run.
  template <typename Action>
  bool unlessStopped(Action&& action) {
    std::lock_guard<std::mutex> guard(mutex_);
    if (stop_.load()) {
      return false;
    }
    action();
    return true;
  }

  // The threads of the run, counted by whoever starts them, so that a stop can be seen to
  // have ended them all.
  void threadStarted();
  void threadEnded();
  // True once every counted thread has ended; false when `timeoutMs` passed first.
  bool waitThreadsEnded(int timeoutMs);

 private:
  bool waitFor(const bool& flag, int timeoutMs);

  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::condition_variable changed_;
  bool listenerSetUp_ = false;
  bool receiveSetUp_ = false;
  int liveThreads_ = 0;
};

constexpr std::size_t kReceiveBufferSize = 1024;
constexpr std::size_t kLogPrefixSize = 8;

struct PlayerSlot {
  explicit PlayerSlot(int player);
  PlayerSlot(const PlayerSlot&) = delete;
  PlayerSlot& operator=(const PlayerSlot&) = delete;

  // Belong to the receive loop alone.
  std::uint8_t receiveBuffer[kReceiveBufferSize] = {};
  std::uint8_t previousA[kPacketSize] = {};
  std::uint8_t previousB[kPacketSize] = {};
  std::uint8_t previousC[kPacketSize] = {};
  std::uint8_t previousD[kPacketSize] = {};

  std::atomic<std::uint8_t> listenerSetupFailed{0};
  std::atomic<std::uint8_t> receiveSetupFailed{0};
  std::atomic<std::uint8_t> stopRequest{0};
  std::atomic<std::uint8_t> disconnected{0};
  // Turbo hand-off between the button dispatch and the turbo worker, indexed by face button:
  // 0 Y, 1 B, 2 X, 3 A (logical code minus 4).
  std::atomic<std::uint8_t> turboHeld[4] = {};
  std::atomic<std::uint8_t> turboArmed[4] = {};

  net::SocketField listeningSocket;
  net::SocketField presenceSocket;
  net::SocketField receiveSocket;
  std::atomic<std::int32_t> lastReceiveResult{0};
  std::atomic<std::int32_t> port{0};
  // UDP source port of the slot's latest datagram of any kind, network byte order.
  std::atomic<std::uint16_t> senderPort{0};

  ButtonMapper mapper;

  // The port field's text at the start, cut to 7 characters.
  void setLogPrefix(const char* text);
  std::string logPrefix() const;
  // A slot's log line: the prefix, then the message, as two appends.
  void log(const char* message) const;

  // Starts a new run (stopping the previous one) and returns it.
  std::shared_ptr<SlotRun> beginRun();
  std::shared_ptr<SlotRun> currentRun() const;

  // The button dispatch (win/mapping): called by the receive loop for a button datagram
  // whose bytes 1 to 4 differ from `previous`; may set bits back in `current`.
  void handleButtonDatagram(std::uint8_t* current, const std::uint8_t* previous,
                            std::uint16_t senderPort);

 private:
  mutable std::mutex mutex_;
  char logPrefix_[kLogPrefixSize] = {};
  std::shared_ptr<SlotRun> run_;
};

// The program's two slots: player 1 (port 2001, device 1) and player 2 (port 2002, device 2).
PlayerSlot& playerSlot(int player);

// Called by the presence listener for each accepted client with its dotted address; the tray
// icon installs its notice at start-up. Without one nothing is shown.
using ConnectionNotice = void (*)(const char* address);
void setConnectionNotice(ConnectionNotice notice);
void connectionNotice(const char* address);

}  // namespace vorlap
