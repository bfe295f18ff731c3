#pragma once
// WakeUp: work for the GUI thread that any thread may ask for. One wake-up of the GUI thread
// at a time carries any number of asks; the work runs once for them, so it shows the state as
// it is then rather than what each ask was about. A wake-up FLTK's queue had no room for is not
// counted as on the way, so the next ask tries again.

#include <atomic>
#include <functional>

namespace vorlap {

class WakeUp {
 public:
  // `work` runs on the GUI thread. Made for the life of the process, or at least for as long
  // as a wake-up it posted may still come.
  explicit WakeUp(std::function<void()> work);
  WakeUp(const WakeUp&) = delete;
  WakeUp& operator=(const WakeUp&) = delete;

  // Any thread: the work runs on the GUI thread soon, after this call.
  void post();

 private:
  static void callback(void* wakeUp);

  const std::function<void()> work_;
  std::atomic<bool> posted_{false};
};

}  // namespace vorlap
