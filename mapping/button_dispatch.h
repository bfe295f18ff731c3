#pragma once
// The button dispatch: a changed button datagram becomes logical presses and releases of the
// player's mapper, with the owner-port rule, the direction layers and the turbo flags.

#include <cstdint>

#include "mapping/button_mapper.h"

namespace vorlap {

// Called by the receive loop for a button datagram whose bytes 1 to 4 differ from
// `previous`; `senderPort` as received (network order, compared for equality only). A release
// refused by the owner check sets its bit back in `current` and keeps the layer byte of
// `previous`, so that the previous copy, into which the caller copies `current` afterwards,
// still holds the button as its owner pressed it.
void handleButtonDatagram(ButtonMapper& mapper, std::uint8_t* current, const std::uint8_t* previous,
                          std::uint16_t senderPort);

}  // namespace vorlap
