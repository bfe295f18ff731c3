/*
 * Carries the starts and stops of a slot's threads. beginRun puts a fresh SlotRun in place and
 * stops the one before; waiters sleep on their own run's single condition variable, whose flags
 * and count change under its mutex before each notify. The slot's own mutex guards just the prefix
 * and the run pointer.
 */
#include "win/link/player_slot.h"

#include <chrono>
#include <cstring>

#include "protocol/event_log.h"

namespace vorlap {

void SlotRun::requestStop() {
  {
    // stop_ is atomic, but without the lock a waiter that has just tested it and not yet gone to
    // sleep would miss the notify. The lock also waits out an action running in unlessStopped.
    std::lock_guard<std::mutex> guard(mutex_);
    stop_.store(true);
  }
  changed_.notify_all();
}

void SlotRun::markListenerSetUp() {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    listenerSetUp_ = true;
  }
  changed_.notify_all();
}

void SlotRun::markReceiveSetUp() {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    receiveSetUp_ = true;
  }
  changed_.notify_all();
}

bool SlotRun::waitFor(const bool& flag, int timeoutMs) {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return flag; });
}

bool SlotRun::waitListenerSetUp(int timeoutMs) {
  return waitFor(listenerSetUp_, timeoutMs);
}

bool SlotRun::waitReceiveSetUp(int timeoutMs) {
  return waitFor(receiveSetUp_, timeoutMs);
}

// To be called before the thread can reach threadEnded: the count starts at 0, so a thread not yet
// counted lets waitThreadsEnded return true at once.
void SlotRun::threadStarted() {
  std::lock_guard<std::mutex> guard(mutex_);
  ++liveThreads_;
}

void SlotRun::threadEnded() {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    --liveThreads_;
  }
  changed_.notify_all();
}

bool SlotRun::waitThreadsEnded(int timeoutMs) {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                           [&] { return liveThreads_ == 0; });
}

bool SlotRun::sleepUnlessStopped(int milliseconds) {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(milliseconds),
                           [&] { return stop_.load(); });
}

PlayerSlot::PlayerSlot(int player) {
  mapper.playerNumber.store(static_cast<std::uint16_t>(player));
}

void PlayerSlot::setLogPrefix(const char* text) {
  std::lock_guard<std::mutex> guard(mutex_);
  // The last of the 8 bytes stays zero as the terminator: 123456789 is kept as 1234567.
  std::memset(logPrefix_, 0, sizeof logPrefix_);
  std::strncpy(logPrefix_, text, kLogPrefixSize - 1);
}

std::string PlayerSlot::logPrefix() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return logPrefix_;
}

void PlayerSlot::log(const char* message) const {
  eventLog().append(logPrefix().c_str());
  eventLog().append(message);
}

std::shared_ptr<SlotRun> PlayerSlot::beginRun() {
  auto run = std::make_shared<SlotRun>();
  std::shared_ptr<SlotRun> previous;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    previous = run_;
    run_ = run;
  }
  // Done after mutex_ is released, since requestStop may wait for an unlessStopped action, and one
  // that logs through this slot needs mutex_ itself.
  if (previous) {
    previous->requestStop();
  }
  return run;
}

std::shared_ptr<SlotRun> PlayerSlot::currentRun() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return run_;
}

PlayerSlot& playerSlot(int player) {
  // Never destroyed: detached slot threads may outlive every other part of the program.
  static PlayerSlot& first = *new PlayerSlot(1);
  static PlayerSlot& second = *new PlayerSlot(2);
  return player == 2 ? second : first;
}

namespace {
std::atomic<ConnectionNotice> installedNotice{nullptr};
}  // namespace

void setConnectionNotice(ConnectionNotice notice) {
  installedNotice.store(notice);
}

void connectionNotice(const char* address) {
  // Loaded once, so the pointer tested is the one called.
  const ConnectionNotice notice = installedNotice.load();
  if (notice != nullptr) {
    notice(address);
  }
}

}  // namespace vorlap
