#include "platform/x11/x11_key_injector.h"

#include <X11/keysym.h>

#include "net/pad_packet.h"

namespace vorlap::keyboard {

namespace {

// Logical buttons Up, Down, Left, Right, Y, B, X, A, L1, R1, SELECT, START, L2, R2.
constexpr KeySym kKeysymTable[2 * kPlainButtonCount] = {
    // player 1
    XK_Up,
    XK_Down,
    XK_Left,
    XK_Right,
    XK_s,
    XK_x,
    XK_a,
    XK_z,
    XK_q,
    XK_r,
    XK_c,
    XK_v,
    XK_w,
    XK_e,
    // player 2
    XK_t,
    XK_g,
    XK_f,
    XK_h,
    XK_k,
    XK_m,
    XK_l,
    XK_comma,
    XK_u,
    XK_p,
    XK_b,
    XK_n,
    XK_i,
    XK_o,
};

}  // namespace

KeySym playerKeysym(int player, int button) {
  if (button < 0 || button >= kPlainButtonCount) {
    return NoSymbol;
  }
  return kKeysymTable[(player == 2 ? kPlainButtonCount : 0) + button];
}

X11KeyInjector::X11KeyInjector(int player)
    : keyRow_(&kKeysymTable[player == 2 ? kPlainButtonCount : 0]) {}

X11KeyInjector::~X11KeyInjector() {
  if (display_ != nullptr) {
    XCloseDisplay(display_);
  }
}

bool X11KeyInjector::open(const char* displayName) {
  display_ = XOpenDisplay(displayName);
  if (display_ == nullptr) {
    return false;
  }
  root_ = XDefaultRootWindow(display_);
  return true;
}

void X11KeyInjector::keyDown(int button) {
  send(button, KeyPress);
}

void X11KeyInjector::keyUp(int button) {
  send(button, KeyRelease);
}

KeySym X11KeyInjector::keysym(int button) const {
  return button >= 0 && button < kPlainButtonCount ? keyRow_[button] : NoSymbol;
}

void X11KeyInjector::send(int button, int type) {
  if (display_ == nullptr || button < 0 || button >= kPlainButtonCount) {
    return;
  }
  // Asked anew for every event, so keys follow the focus as the user switches windows.
  XGetInputFocus(display_, &focus_, &revert_);
  Window target = focus_;
  if (type == KeyPress) {
    pressedIn_[button] = focus_;
  } else if (pressedIn_[button] != None) {
    target = pressedIn_[button];
    pressedIn_[button] = None;
  }
  event_ = XKeyEvent{};
  event_.type = type;
  event_.display = display_;
  event_.window = target;
  event_.root = root_;
  event_.subwindow = None;
  event_.time = CurrentTime;
  event_.x = 1;
  event_.y = 1;
  event_.x_root = 1;
  event_.y_root = 1;
  event_.state = 0;
  event_.keycode = XKeysymToKeycode(display_, keyRow_[button]);
  event_.same_screen = True;
  XEvent event;
  event.xkey = event_;
  // Key releases go with the press mask too: that is what the receiving clients select.
  XSendEvent(display_, target, True, KeyPressMask, &event);
  XFlush(display_);
}

}  // namespace vorlap::keyboard
