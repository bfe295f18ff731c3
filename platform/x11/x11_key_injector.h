#pragma once
// The X key output of VorlapDeb: one display connection per player, one synthetic event
// per button edge, sent to the window that holds the input focus at that moment.

#include <X11/Xlib.h>

#include "net/pad_packet.h"
#include "platform/key_output.h"

namespace vorlap::keyboard {

// The fixed key of logical button 0 to 13 for player 1 or 2 (keysym table entries 0 to 13 and
// 14 to 27); NoSymbol for any other button.
KeySym playerKeysym(int player, int button);

class X11KeyInjector : public KeyOutput {
 public:
  // Player 1 uses keysym table entries 0 to 13, player 2 entries 14 to 27.
  explicit X11KeyInjector(int player);
  // Closes the display; the program keeps its injectors until the process ends.
  ~X11KeyInjector() override;
  X11KeyInjector(const X11KeyInjector&) = delete;
  X11KeyInjector& operator=(const X11KeyInjector&) = delete;

  // Opens `displayName` (null: the display named by the environment), apart from FLTK's own
  // connection; false when it cannot be opened.
  bool open(const char* displayName = nullptr);

  // Both ignore buttons outside 0 to 13 and do nothing before a successful open(). A key
  // down goes to the window that has the focus; its key up goes to that same window, so a
  // focus change while the key is held (a click on the server's own stop button, say)
  // cannot leave it down there.
  void keyDown(int button) override;
  void keyUp(int button) override;

  // The keysym of logical button 0 to 13 for this player, NoSymbol for any other value.
  KeySym keysym(int button) const;

 private:
  void send(int button, int type);

  // Per logical button, the window its key down went to while the key is down.
  Window pressedIn_[kPlainButtonCount] = {};
  Display* display_ = nullptr;
  Window root_ = None;
  Window focus_ = None;
  int revert_ = 0;
  XKeyEvent event_ = {};
  const KeySym* keyRow_;
};

}  // namespace vorlap::keyboard
