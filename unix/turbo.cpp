#include "unix/turbo.h"

#include "unix/player_slot.h"

namespace vorlap::keyboard {

bool turboFires(int rate, int tick) {
  switch (rate) {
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

void turboPass(PlayerSlot& slot, int tick, const std::function<void()>& pause) {
  for (int face = 0; face < kFaceButtonCount; ++face) {
    const double value = slot.counters().rate[face].load();
    // Values at or above 6 have no rule; checking first also keeps the cast defined.
    if (!(value > 0 && value < 6) || slot.turboHeld[face].load() == 0) {
      continue;
    }
    if (!turboFires(static_cast<int>(value), tick)) {
      continue;
    }
    const int button = kFirstFaceButton + face;
    // The first pulse after a press releases the key the press sent, so that every pulse is
    // a fresh press.
    if (slot.turboArmed[face].exchange(0) != 0) {
      slot.sendKey(button, false);
    }
    slot.sendKey(button, true);
    pause();
    slot.sendKey(button, false);
  }
}

}  // namespace vorlap::keyboard
