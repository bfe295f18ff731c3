#pragma once
// Handlers of the three analog datagram kinds, called by the receive loop for a changed
// datagram (5 bytes; bytes 1 to 3 are read). They take the mapper's lock themselves for the
// joystick axes, so the caller must not hold it. A circle-pad datagram may block for the 50 ms
// click of colour detection.

#include <cstdint>

#include "win/link/player_slot.h"

namespace vorlap {

void handleCirclePad(PlayerSlot& slot, const std::uint8_t* datagram);
void handleCStick(PlayerSlot& slot, const std::uint8_t* datagram);
void handlePointerMotion(PlayerSlot& slot, const std::uint8_t* datagram);

}  // namespace vorlap
