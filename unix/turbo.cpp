#include "unix/turbo.h"

#include "unix/player_slot.h"

namespace vorlap::keyboard {

void turboPass(PlayerSlot& slot, int tick, const std::function<void()>& pause) {
  for (int face = 0; face < kFaceButtonCount; ++face) {
    const double value = slot.counters().rate[face].load();
    if (slot.turboHeld[face].load() == 0 || !turboPulseDue(value, static_cast<unsigned>(tick))) {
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
