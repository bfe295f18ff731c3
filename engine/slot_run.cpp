#include "engine/slot_run.h"

namespace vorlap {

void SlotRun::requestStop() {
  std::lock_guard<std::mutex> guard(mutex_);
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

bool SlotRun::waitFor(const bool& flag, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, timeout, [&flag] { return flag; });
}

void SlotRun::disconnect() {
  // Marked first: whoever sees the connection end also sees why.
  disconnected.store(1);
  presenceSocket.close();
}

void SlotRun::closeSockets() {
  presenceSocket.close();
  listeningSocket.close();
  receiveSocket.close();
}

}  // namespace vorlap
