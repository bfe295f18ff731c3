#pragma once
// Handlers of the three analog datagram kinds, called by the receive loop for a changed
// datagram.

#include <cstdint>

#include "win/link/player_slot.h"

namespace vorlap {

void handleCirclePad(PlayerSlot& slot, const std::uint8_t* datagram);
void handleCStick(PlayerSlot& slot, const std::uint8_t* datagram);
void handlePointerMotion(PlayerSlot& slot, const std::uint8_t* datagram);

}  // namespace vorlap
