#pragma once
// The uinput key output of VorlapDeb: the players' keys typed on one kernel keyboard device,
// which reaches every program as a plugged-in keyboard does, under X11 and Wayland alike. The
// keys go by their place on the keyboard, as on a US layout: the desktop's layout decides the
// character, so on a French one player 1's A (z) types w.

#include <memory>

#include "platform/key_output.h"
#include "platform/uinput/devices.h"

namespace vorlap::keyboard {

// The evdev KEY_* code of logical button 0 to 13 for player 1 or 2; 0 for any other button.
int playerEvdevKey(int player, int button);

class UinputKeyOutput : public KeyOutput {
 public:
  // Both players share one keyboard; the device keeps each call's events together. Without
  // a keyboard nothing is sent.
  UinputKeyOutput(int player, std::shared_ptr<uinput::Keyboard> keyboard);

  // One key event and its SYN_REPORT; buttons outside 0 to 13 send nothing.
  void keyDown(int button) override;
  void keyUp(int button) override;

 private:
  const int player_;
  const std::shared_ptr<uinput::Keyboard> keyboard_;
};

}  // namespace vorlap::keyboard
