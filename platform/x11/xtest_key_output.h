#pragma once
// The XTest key output of VorlapDeb: each key typed through the X server's XTEST extension,
// which the server takes as from its own keyboard, so the key goes wherever a typed key
// would (the focused window, or a grab), and programs that refuse synthetic events take it.
// One display connection per player.

#include <X11/Xlib.h>

#include <optional>
#include <string>

#include "net/pad_packet.h"
#include "platform/key_output.h"
#include "platform/x11/held_input.h"

namespace vorlap::keyboard {

class XTestKeyOutput : public KeyOutput {
 public:
  // The keys of player 1 or 2, the same as the XSendEvent output's.
  explicit XTestKeyOutput(int player);
  ~XTestKeyOutput() override;
  XTestKeyOutput(const XTestKeyOutput&) = delete;
  XTestKeyOutput& operator=(const XTestKeyOutput&) = delete;

  // Opens `displayName` (empty: the environment's); false with `error` filled when it cannot
  // be opened or has no XTEST extension.
  bool open(const std::string& displayName, std::string* error);

  // Both ignore buttons outside 0 to 13 and do nothing before a successful open(). A key up
  // releases the keycode its key down pressed, even if the keyboard map changed in between.
  void keyDown(int button) override;
  void keyUp(int button) override;
  void finishOutput() override;

 private:
  const int player_;
  Display* display_ = nullptr;
  std::optional<x11::XTestEvents> events_;
  // Per logical button, the keycode pressed while the key is down; 0 when it is up.
  unsigned pressed_[kPlainButtonCount] = {};
};

}  // namespace vorlap::keyboard
