/*
 * Keeps up to two kernel gamepads, one slot per device number, created on acquire, fed by update
 * and destroyed by relinquish, with one mutex covering both slots.
 */
#include "platform/uinput/gamepads.h"

#include <utility>

namespace vorlap {

namespace {

bool validDevice(int device) {
  return device == 1 || device == 2;
}

}  // namespace

UinputGamepads::UinputGamepads(std::string node) : node_(std::move(node)) {}

UinputGamepads::~UinputGamepads() = default;

bool UinputGamepads::acquire(int device) {
  if (!validDevice(device)) {
    return false;
  }
  std::lock_guard<std::mutex> hold(mutex_);
  std::unique_ptr<uinput::Gamepad>& pad = pads_[device - 1];
  if (!pad) {
    std::string error;
    // A failed create leaves the slot null, so the next acquire tries again; the error text is
    // dropped here, and problem() probes the node afresh for it.
    pad = uinput::Gamepad::create(device, error, node_);
  }
  return pad != nullptr;
}

bool UinputGamepads::update(int device, const JoystickPosition& position) {
  if (!validDevice(device)) {
    return false;
  }
  std::lock_guard<std::mutex> hold(mutex_);
  const std::unique_ptr<uinput::Gamepad>& pad = pads_[device - 1];
  return pad && pad->update(static_cast<std::uint16_t>(position.buttons), position.axisX,
                            position.axisY, position.axisXRot, position.axisYRot);
}

void UinputGamepads::relinquish(int device) {
  if (!validDevice(device)) {
    return;
  }
  std::lock_guard<std::mutex> hold(mutex_);
  pads_[device - 1].reset();
}

// Takes no lock, since it reads only the const node_ and not the slots.
std::string UinputGamepads::problem() {
  const std::string reason = uinput::unavailableReason(node_);
  return reason.empty() ? reason : reason + "; " + uinput::kAccessFix;
}

}  // namespace vorlap
