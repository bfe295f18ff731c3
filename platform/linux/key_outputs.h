#pragma once
// Where VorlapDeb's keys go, chosen at start (--output): "xtest" (the default), keys typed
// through the X server's XTEST extension; "xsendevent", synthetic X key events sent to the
// focused window, which xterm and GTK programs ignore; "uinput", a kernel keyboard device
// that every program sees.

#include <memory>
#include <string>

#include "platform/key_output.h"
#include "platform/uinput/devices.h"

namespace vorlap::keyboard {

struct PlayerKeyOutputs {
  std::unique_ptr<KeyOutput> player1;
  std::unique_ptr<KeyOutput> player2;
};

// Both players' output of the kind `name`. The X outputs open `displayName` (empty: the
// environment's) once per player; uinput makes one keyboard on `uinputNode` for both. Both
// null, with `error` filled, when the name is none of the three or the output cannot be had
// (no display, no XTEST, no uinput: then why, and the fix). `notes` is given the start-up
// line for the log that says which output is in use, ending in "\n".
PlayerKeyOutputs openKeyOutput(const std::string& name, const std::string& displayName,
                               std::string* error, std::string* notes,
                               const std::string& uinputNode = uinput::kDefaultNode);

}  // namespace vorlap::keyboard
