/*
 * Coordinates the threads of one run through a single mutex and condition variable: the stop
 * request, the set-up marks and the thread count change under the mutex, and each waiter rechecks
 * its own condition when woken. The presence peer is kept apart in one atomic word, read without
 * the mutex and cleared before its socket is closed.
 */
#include "engine/slot_run.h"

namespace vorlap {

namespace {

// Lies above the 32 address bits, so address 0 still counts as held: it is stored as 0x100000000,
// while 0 means no connection.
constexpr std::uint64_t kPeerHeld = std::uint64_t{1} << 32;

}  // namespace

void SlotRun::requestStop() {
  std::lock_guard<std::mutex> guard(mutex_);
  // Stored under the mutex although atomic: otherwise a sleeper that had just read false could
  // miss the notification and sleep its full duration.
  stop_.store(true);
  changed_.notify_all();
}

bool SlotRun::sleepUnlessStopped(std::chrono::milliseconds duration) {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, duration, [this] { return stop_.load(); });
}

void SlotRun::markListenerSetUp() {
  std::lock_guard<std::mutex> guard(mutex_);
  listenerSetUp_ = true;
  changed_.notify_all();
}

void SlotRun::markReceiveSetUp() {
  std::lock_guard<std::mutex> guard(mutex_);
  receiveSetUp_ = true;
  changed_.notify_all();
}

bool SlotRun::waitListenerSetUp(std::chrono::milliseconds timeout) {
  return waitFor(listenerSetUp_, timeout);
}

bool SlotRun::waitReceiveSetUp(std::chrono::milliseconds timeout) {
  return waitFor(receiveSetUp_, timeout);
}

// The flag comes by reference so that each wake-up reads its current value under the mutex.
bool SlotRun::waitFor(const bool& flag, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, timeout, [&flag] { return flag; });
}

void SlotRun::disconnect() {
  // Marked first: whoever sees the connection end also sees why.
  disconnected.store(1);
  clearPresencePeer();
  presenceSocket.close();
}

void SlotRun::disconnectFrom(const SenderId& sender) {
  std::uint32_t peer = 0;
  if (presencePeer(&peer) && sender.transport == SenderId::Transport::kUdp &&
      sender.address == peer) {
    disconnect();
  }
}

void SlotRun::closeSockets() {
  clearPresencePeer();
  presenceSocket.close();
  listeningSocket.close();
  receiveSocket.close();
}

void SlotRun::threadStarted() {
  std::lock_guard<std::mutex> guard(mutex_);
  ++threads_;
}

void SlotRun::threadEnded() {
  std::lock_guard<std::mutex> guard(mutex_);
  --threads_;
  changed_.notify_all();
}

bool SlotRun::waitThreads(int remaining, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  // A counted thread that waits here must pass at least 1, since its own count stays until it
  // ends.
  return changed_.wait_for(lock, timeout, [&] { return threads_ <= remaining; });
}

void SlotRun::setPresencePeer(std::uint32_t address) {
  presencePeer_.store(kPeerHeld | address);
}

void SlotRun::clearPresencePeer() {
  presencePeer_.store(0);
}

bool SlotRun::presencePeer(std::uint32_t* address) const {
  const std::uint64_t peer = presencePeer_.load();
  *address = static_cast<std::uint32_t>(peer);
  return (peer & kPeerHeld) != 0;
}

}  // namespace vorlap
