#include "platform/quartz/quartz_key_injector.h"

#include "net/pad_packet.h"

namespace vorlap::keyboard {

namespace {

// macOS virtual key codes (ANSI key positions) for the logical buttons Up, Down, Left,
// Right, Y, B, X, A, L1, R1, SELECT, START, L2, R2; the low 16 bits are the CGKeyCode.
constexpr std::uint32_t kKeyCodeTable[2 * kPlainButtonCount] = {
    // player 1: arrows, S X A Z, Q R, C V, W E
    126,
    125,
    123,
    124,
    1,
    7,
    0,
    6,
    12,
    15,
    8,
    9,
    13,
    14,
    // player 2: T G F H, K M L comma, U P, B N, I O
    17,
    5,
    3,
    4,
    40,
    46,
    37,
    43,
    32,
    35,
    11,
    45,
    34,
    31,
};

}  // namespace

QuartzKeyInjector::QuartzKeyInjector(int player)
    : keyRow_(&kKeyCodeTable[player == 2 ? kPlainButtonCount : 0]) {}

void QuartzKeyInjector::keyDown(int button) {
  post(button, true);
}

void QuartzKeyInjector::keyUp(int button) {
  post(button, false);
}

CGKeyCode QuartzKeyInjector::keyCode(int button) const {
  return static_cast<CGKeyCode>(keyRow_[button] & 0xFFFF);
}

void QuartzKeyInjector::post(int button, bool keyDown) {
  if (button < 0 || button >= kPlainButtonCount) {
    return;
  }
  lastEvent_ = CGEventCreateKeyboardEvent(nullptr, keyCode(button), keyDown);
  if (lastEvent_ == nullptr) {
    return;
  }
  // Flags are only ever added: every posted event carries Shift.
  CGEventSetFlags(lastEvent_, CGEventGetFlags(lastEvent_) | modifierFlags_);
  CGEventPost(kCGHIDEventTap, lastEvent_);
  CFRelease(lastEvent_);
  lastEvent_ = nullptr;
}

}  // namespace vorlap::keyboard
