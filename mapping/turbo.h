#pragma once
// Turbo repetition of the face buttons Y, B, X and A, the same in the three programs: the
// rate rule, the four counters, the hand-off flags between the datagram handling and the
// turbo worker, and one pass of the worker.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace vorlap {

// Face buttons are indexed by logical code minus 4: 0 Y, 1 B, 2 X, 3 A, the pass order.
constexpr int kFaceButtons = 4;
constexpr int kFirstFaceCode = 4;

constexpr bool isFaceButton(int code) {
  return code >= kFirstFaceCode && code < kFirstFaceCode + kFaceButtons;
}

constexpr unsigned kTurboTicks = 19;
constexpr std::chrono::milliseconds kTurboPulsePause{10};
constexpr std::chrono::milliseconds kTurboPassPause{50};

// `counter` is the counter's value; its whole part is the rate: 1 pulses every fifth tick,
// 2 every third, 3 every second, 4 and 5 on every pass, any other rate never. The tick runs
// 0 to 18 and wraps, so the pattern is uneven across the wrap.
constexpr bool turboPulseDue(double counter, unsigned tick) {
  // Outside 0 to 6 there is no rule; checking first also keeps the conversion defined.
  if (!(counter > 0 && counter < 6)) {
    return false;
  }
  switch (static_cast<int>(counter)) {
    case 1:
      return tick % 5 == 0;
    case 2:
      return tick % 3 == 0;
    case 3:
      return tick % 2 == 0;
    case 4:
    case 5:
      return true;
    default:
      return false;
  }
}

constexpr unsigned nextTurboTick(unsigned tick) {
  return tick + 1 >= kTurboTicks ? 0 : tick + 1;
}

// The four counters "Y", "B", "X", "A", indexed by face button and shared by both players.
// The GUI thread's counter callbacks write them; each worker read sees the old or new value.
struct TurboCounters {
  std::atomic<double> rate[kFaceButtons] = {};
};

// Per player: held (the button is down) and armed (it went down and no pulse has run since).
// The datagram handling presses and releases, the turbo worker disarms. Safe from any thread.
class TurboFlags {
 public:
  // The press edge: held and armed. Wakes a worker that waits for a held button.
  void press(int face) {
    armed_[face].store(1);
    std::lock_guard<std::mutex> guard(mutex_);
    held_[face].store(1);
    changed_.notify_all();
  }
  // The release edge: no longer held; armed is left as it is.
  void release(int face) { held_[face].store(0); }
  void releaseAll() {
    for (auto& held : held_) {
      held.store(0);
    }
  }
  bool held(int face) const { return held_[face].load() != 0; }
  bool armed(int face) const { return armed_[face].load() != 0; }
  // Clears armed; true when it was set.
  bool disarm(int face) { return armed_[face].exchange(0) != 0; }

  // Blocks, without waking, until a button is held or `stopped()` holds. Whoever makes
  // `stopped()` true calls wake() afterwards.
  template <typename Stopped>
  void waitForHeld(Stopped stopped) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return stopped() || anyHeld(); });
  }
  void wake() {
    std::lock_guard<std::mutex> guard(mutex_);
    changed_.notify_all();
  }

  // Held for the whole of one pulse (key down, pause, key up), so that whoever ends the
  // output waits for a pulse under way instead of cutting it in half.
  std::mutex& pulseLock() { return pulse_; }

 private:
  bool anyHeld() const {
    for (const auto& held : held_) {
      if (held.load() != 0) {
        return true;
      }
    }
    return false;
  }

  std::atomic<std::uint8_t> held_[kFaceButtons] = {};
  std::atomic<std::uint8_t> armed_[kFaceButtons] = {};
  std::mutex mutex_;
  std::condition_variable changed_;
  std::mutex pulse_;
};

// One pass over Y, B, X, A: each held button whose counter is above 0 and whose rate fits
// `tick` is pulsed: key(face, false) first while it is still armed (undoing the press of the
// press edge, so every pulse is a fresh press), then key(face, true), pause(), key(face,
// false). `key` takes whatever lock its output needs for each event on its own, never
// across `pause`.
template <typename Key, typename Pause>
void turboPass(TurboFlags& flags, const TurboCounters& counters, unsigned tick, Key&& key,
               Pause&& pause) {
  for (int face = 0; face < kFaceButtons; ++face) {
    if (!flags.held(face) || !turboPulseDue(counters.rate[face].load(), tick)) {
      continue;
    }
    std::lock_guard<std::mutex> pulse(flags.pulseLock());
    if (flags.disarm(face)) {
      key(face, false);
    }
    key(face, true);
    pause();
    key(face, false);
  }
}

}  // namespace vorlap
