#pragma once
// Handlers of the three analog datagram kinds, called by the receive loop for a changed
// datagram (bytes 1 to 3 are read) with the player's mapper and the pointer record. They take
// the mapper's lock themselves for the joystick axes, so the caller must not hold it. A
// circle-pad datagram may block for the 50 ms click of colour detection. `senderPort` (network
// order) names the client whose stick started a motion.

#include <cstdint>

#include "mapping/button_mapper.h"
#include "mapping/mouse_assist.h"

namespace vorlap {

void handleCirclePad(ButtonMapper& mapper, MouseAssist& assist, const std::uint8_t* datagram);
void handleCStick(ButtonMapper& mapper, MouseAssist& assist, const std::uint8_t* datagram,
                  std::uint16_t senderPort);
void handlePointerMotion(ButtonMapper& mapper, MouseAssist& assist, const std::uint8_t* datagram,
                         std::uint16_t senderPort);

}  // namespace vorlap
