#pragma once
// Handlers of the three analog datagram kinds, called by the receive loop for a changed
// datagram (bytes 1 to 3 are read) with the player's mapper and the pointer record. They take
// the mapper's lock themselves for the joystick axes, so the caller must not hold it. A
// circle-pad datagram may block for the 50 ms click of colour detection. `sender` names the
// client whose stick started a motion. The circle pad and the c-stick return true when they
// set the joystick's axes.

#include <cstdint>

#include "mapping/button_mapper.h"
#include "mapping/mouse_assist.h"
#include "net/sender_id.h"

namespace vorlap {

bool handleCirclePad(ButtonMapper& mapper, MouseAssist& assist, const std::uint8_t* datagram);
bool handleCStick(ButtonMapper& mapper, MouseAssist& assist, const std::uint8_t* datagram,
                  const SenderId& sender);
void handlePointerMotion(ButtonMapper& mapper, MouseAssist& assist, const std::uint8_t* datagram,
                         const SenderId& sender);

}  // namespace vorlap
