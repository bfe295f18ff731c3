#pragma once
// The uinput backend of the platform operations: keys, mouse buttons, relative motion, cursor
// placement and the players' gamepads as kernel input devices, which every program sees as
// hardware, under X11 and Wayland alike. What a device cannot tell (the cursor, the windows,
// the screen) comes from a second backend on the X display when there is one. Every
// operation may be called from any thread.

#include <memory>
#include <string>

#include "platform/platform.h"
#include "platform/uinput/desktop_pointer.h"
#include "platform/uinput/devices.h"

namespace vorlap {

struct UinputPlatformOptions {
  std::string node = uinput::kDefaultNode;
  // The virtual joysticks (the desktop's uinput gamepads); none when null.
  std::shared_ptr<Joystick> joystick;
  // The desktop the absolute pointer spans when there is no display to read it from.
  int desktopWidth = kDefaultDesktopWidth;
  int desktopHeight = kDefaultDesktopHeight;
  // Why there is no display, for the note that says what is missing without one.
  std::string noDisplayReason = "no X display";
};

// Makes the keyboard, the mouse and the absolute pointer at once; nullptr with `error` filled when
// a device cannot be made. `display` answers the cursor, foreground window, desktop, screen area
// and pixel queries, and gives the pointer's desktop size; without it the cursor is the one the
// backend tracks, no foreground window can be read, the screen is the pointer's desktop and black,
// and `notes` is told so once: noDisplayNote(), a line ending in "\n".
std::unique_ptr<Platform> openUinputPlatform(const UinputPlatformOptions& options,
                                             std::unique_ptr<Platform> display, std::string* error,
                                             std::string* notes);

// The note of a backend without a display.
std::string noDisplayNote(const std::string& reason);

}  // namespace vorlap
