#pragma once
// The button dispatch: a changed button datagram of one sender becomes logical presses and
// releases of the player's mapper, with the direction layers and the turbo flags.

#include <cstdint>

#include "mapping/button_mapper.h"

namespace vorlap {

// Called for a button datagram whose bytes 1 to 4 differ from `previous`, the last button
// datagram of the same sender; `senderPort` as received (network order). `others` are the
// buttons that other senders hold on this player: a button goes down with the first of its
// senders and up with the last, so pressing a button that another sender holds, letting go of
// it while another still holds it, and changing the layer of such a direction send nothing.
void handleButtonDatagram(ButtonMapper& mapper, const std::uint8_t* current,
                          const std::uint8_t* previous, const ButtonBits& others,
                          std::uint16_t senderPort);

}  // namespace vorlap
