#pragma once
// Turbo repetition of the face buttons Y, B, X and A.

#include <atomic>
#include <chrono>
#include <functional>

#include "protocol/turbo_rate.h"

namespace vorlap::keyboard {

class PlayerSlot;

// Face buttons are indexed by logical code minus 4: 0 Y, 1 B, 2 X, 3 A, the pass order.
constexpr int kFaceButtonCount = 4;
constexpr int kFirstFaceButton = 4;

inline bool isFaceButton(int button) {
  return button >= kFirstFaceButton && button < kFirstFaceButton + kFaceButtonCount;
}

// The four turbo counters shared by both players. The GUI thread's counter callbacks write
// them; the turbo workers read them, each read seeing the old or the new value.
struct TurboCounters {
  std::atomic<double> rate[kFaceButtonCount] = {};
};

constexpr int kTurboTickCount = static_cast<int>(kTurboTicks);
constexpr std::chrono::milliseconds kTurboPulsePause{10};
constexpr std::chrono::milliseconds kTurboPassSleep{50};

// Ticks run 0 to 18 and wrap.
inline int nextTurboTick(int tick) {
  return tick + 1 >= kTurboTickCount ? 0 : tick + 1;
}

// One pass of the turbo worker over Y, B, X, A: each held button whose counter is above 0
// and whose rate fits `tick` is pulsed (key up first if still armed, then key down, `pause`,
// key up). Each key event takes the slot's lock on its own, never across `pause`.
void turboPass(PlayerSlot& slot, int tick, const std::function<void()>& pause);

}  // namespace vorlap::keyboard
