#include "mapping/button_dispatch.h"

namespace vorlap {

namespace {

bool isDirection(int code) {
  return code >= kUp && code <= kRight;
}

}  // namespace

// Every bit is decided before the next one is looked at, in a fixed order: Press releases,
// directions, face buttons, shoulder and menu buttons, Press presses. Byte 1 goes before
// byte 2, so L1 set together with Y does not yet modify Y; the release of Y lets go of what
// its press sent either way.
void handleButtonDatagram(ButtonMapper& mapper, const std::uint8_t* current,
                          const std::uint8_t* previous, const ButtonBits& others,
                          std::uint16_t senderPort) {
  const std::uint8_t layerNow = current[kLayerByte];
  const std::uint8_t layerBefore = previous[kLayerByte];
  TurboFlags& turbo = mapper.turbo();

  for (int k = 0; k < 8; ++k) {
    const std::uint8_t bit = static_cast<std::uint8_t>(0x80 >> k);
    if (!(current[kPressByte] & bit) && (previous[kPressByte] & bit) && !others.hasPress(k)) {
      mapper.release(kPress1 + k, senderPort, layerNow);
    }
  }

  for (const ButtonBit& button : kPlainButtonBits) {
    const bool now = bitSet(current, button);
    const bool before = bitSet(previous, button);
    const int code = button.code;
    if (others.has(button)) {
      // Down already, and it stays down for the sender that holds it.
      continue;
    }
    if (now && (!before || (isDirection(code) && layerNow != layerBefore))) {
      mapper.press(code, senderPort, layerNow);
      if (isFaceButton(code)) {
        turbo.press(code - kFirstFaceCode);
      }
    } else if (!now && before) {
      mapper.release(code, senderPort, layerBefore);
      if (isFaceButton(code)) {
        turbo.release(code - kFirstFaceCode);
      }
    }
  }

  for (int k = 0; k < 8; ++k) {
    const std::uint8_t bit = static_cast<std::uint8_t>(0x80 >> k);
    if ((current[kPressByte] & bit) && !(previous[kPressByte] & bit) && !others.hasPress(k)) {
      mapper.press(kPress1 + k, senderPort, layerNow);
    }
  }
}

}  // namespace vorlap
