#include "platform/uinput/uinput_key_output.h"

#include <linux/input-event-codes.h>

#include <utility>

#include "net/pad_packet.h"

namespace vorlap::keyboard {

namespace {

// The keys of the X outputs' keysym table, by their place: Up, Down, Left, Right, Y, B, X, A,
// L1, R1, SELECT, START, L2, R2.
constexpr int kEvdevKeys[2][kPlainButtonCount] = {
    {KEY_UP, KEY_DOWN, KEY_LEFT, KEY_RIGHT, KEY_S, KEY_X, KEY_A, KEY_Z, KEY_Q, KEY_R, KEY_C, KEY_V,
     KEY_W, KEY_E},
    {KEY_T, KEY_G, KEY_F, KEY_H, KEY_K, KEY_M, KEY_L, KEY_COMMA, KEY_U, KEY_P, KEY_B, KEY_N, KEY_I,
     KEY_O},
};

}  // namespace

int playerEvdevKey(int player, int button) {
  if (button < 0 || button >= kPlainButtonCount) {
    return 0;
  }
  return kEvdevKeys[player == 2 ? 1 : 0][button];
}

UinputKeyOutput::UinputKeyOutput(int player, std::shared_ptr<uinput::Keyboard> keyboard)
    : player_(player), keyboard_(std::move(keyboard)) {}

void UinputKeyOutput::keyDown(int button) {
  if (const int code = keyboard_ ? playerEvdevKey(player_, button) : 0) {
    keyboard_->key(code, true);
  }
}

void UinputKeyOutput::keyUp(int button) {
  if (const int code = keyboard_ ? playerEvdevKey(player_, button) : 0) {
    keyboard_->key(code, false);
  }
}

}  // namespace vorlap::keyboard
