#pragma once
// The Quartz key output of VorlapMac: keyboard events posted at the HID event tap, so that
// they reach the active application like typed keys, always with the Shift flag.

#include <cstdint>

#include "platform/key_output.h"
#include "platform/quartz/quartz.h"

namespace vorlap::keyboard {

class QuartzKeyInjector : public KeyOutput {
 public:
  // Player 1 uses key code table entries 0 to 13, player 2 entries 14 to 27. Opens nothing.
  explicit QuartzKeyInjector(int player);

  // Both ignore buttons outside 0 to 13.
  void keyDown(int button) override;
  void keyUp(int button) override;

  // The virtual key code of logical button 0 to 13 for this player.
  CGKeyCode keyCode(int button) const;

 private:
  void post(int button, bool keyDown);

  CGEventRef lastEvent_ = nullptr;
  const CGEventFlags modifierFlags_ = kCGEventFlagMaskShift;
  const std::uint32_t* keyRow_;
};

}  // namespace vorlap::keyboard
