/*
 * Turns an output name into one opened key output per player. openKeyOutput hands the request to
 * the helper for that name, and each helper returns either both players' outputs or an empty pair.
 * Success appends a line to the notes and failure a reason to the error, so the pointers alone
 * tell a caller which happened.
 */
#include "platform/linux/key_outputs.h"

#include <utility>

#include "platform/uinput/uinput_key_output.h"
#include "platform/x11/x11_key_injector.h"
#include "platform/x11/xtest_display.h"
#include "platform/x11/xtest_key_output.h"

namespace vorlap::keyboard {

namespace {

// Appends, so text the caller has already gathered stays; a null target drops the text.
void give(std::string* to, const std::string& text) {
  if (to != nullptr) {
    *to += text;
  }
}

PlayerKeyOutputs xSendEvent(const std::string& displayName, std::string* error,
                            std::string* notes) {
  auto player1 = std::make_unique<X11KeyInjector>(1);
  auto player2 = std::make_unique<X11KeyInjector>(2);
  const char* name = displayName.empty() ? nullptr : displayName.c_str();
  // Player 2 is not tried once player 1 has failed. On the early return the unique_ptrs destroy
  // both injectors, so no half-opened pair gets out.
  if (!player1->open(name) || !player2->open(name)) {
    give(error, cannotOpenMessage(displayName));
    return {};
  }
  give(notes, "keys: X key events sent to the focused window on X display \"" +
                  x11DisplayName(displayName) + "\"\n");
  return {std::move(player1), std::move(player2)};
}

PlayerKeyOutputs xTest(const std::string& displayName, std::string* error, std::string* notes) {
  auto player1 = std::make_unique<XTestKeyOutput>(1);
  auto player2 = std::make_unique<XTestKeyOutput>(2);
  // The opens write to the caller's error themselves, so nothing is added here.
  if (!player1->open(displayName, error) || !player2->open(displayName, error)) {
    return {};
  }
  give(notes, "keys: XTest on X display \"" + x11DisplayName(displayName) + "\"\n");
  return {std::move(player1), std::move(player2)};
}

PlayerKeyOutputs uinputKeys(const std::string& node, std::string* error, std::string* notes) {
  std::string why;
  // Shared, because both players' outputs are given this one device.
  std::shared_ptr<uinput::Keyboard> keyboard = uinput::Keyboard::create(why, node);
  if (!keyboard) {
    // Only a node that cannot be opened is the user's to fix.
    const bool fixable = !uinput::unavailableReason(node).empty();
    give(error, "uinput output unavailable: " + why +
                    (fixable ? std::string("; ") + uinput::kAccessFix : std::string()));
    return {};
  }
  give(notes, "keys: uinput device \"" + std::string(uinput::kKeyboardName) + "\" on " + node +
                  " (keys by their place on a US keyboard)\n");
  return {std::make_unique<UinputKeyOutput>(1, keyboard),
          std::make_unique<UinputKeyOutput>(2, keyboard)};
}

}  // namespace

PlayerKeyOutputs openKeyOutput(const std::string& name, const std::string& displayName,
                               std::string* error, std::string* notes,
                               const std::string& uinputNode) {
  if (name == "xsendevent") {
    return xSendEvent(displayName, error, notes);
  }
  if (name == "xtest") {
    return xTest(displayName, error, notes);
  }
  if (name == "uinput") {
    return uinputKeys(uinputNode, error, notes);
  }
  // Names match exactly, case included: "XTest" ends up here.
  give(error, "unknown output \"" + name + "\": choose xtest, xsendevent or uinput");
  return {};
}

}  // namespace vorlap::keyboard
