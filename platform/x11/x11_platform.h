#pragma once
// The X11 backend of the platform operations: drives the real X display of a Linux desktop.
// Keys and mouse buttons go through XTest, so the X server takes them as from a real device;
// the virtual joysticks are the devices it is given. Every operation may be called from any
// thread.

#include <memory>
#include <string>

#include "platform/platform.h"

namespace vorlap {

struct X11PlatformOptions {
  // The display to open; empty for the one the environment names (DISPLAY).
  std::string displayName;
  // The virtual joysticks (a Linux desktop's uinput gamepads); none when null.
  std::shared_ptr<Joystick> joystick;
  // False reads the screen with XGetImage even where MIT-SHM is offered.
  bool sharedMemory = true;
};

// Opens its own display connection (separate from FLTK's); nullptr with `error` filled when
// the display cannot be opened or lacks the XTEST extension. Turns on Xlib's thread support,
// so it belongs before any other use of Xlib in the process (before FLTK opens its display).
std::unique_ptr<Platform> openX11Platform(const X11PlatformOptions& options, std::string* error);

}  // namespace vorlap
