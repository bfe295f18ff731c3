#pragma once
// The desktop backend of a Linux build. Keys and the mouse go out through uinput devices,
// which reach every program as hardware does, or through the X server's XTest, which under
// Wayland reaches X programs only; the options' output chooses. The X11 backend is opened
// whenever a display is reachable, for XTest and for what uinput cannot tell (the cursor,
// the windows, the screen); uinput output works without one.

#include <memory>
#include <string>

#include "platform/desktop_platform.h"
#include "platform/uinput/devices.h"

namespace vorlap {

struct LinuxPlatformOptions {
  DesktopOptions desktop;
  std::string uinputNode = uinput::kDefaultNode;
};

// "auto" takes uinput when the node opens for writing and its devices can be made, XTest
// otherwise; "uinput" and "x11" take only that one. nullptr with `error` filled when the
// chosen output cannot be had, or the output name is none of the three. `notes` is given the
// start-up lines for the log: the output in use and, when uinput could not be used, why and
// what to do about it, and what is unavailable without a display.
// openDesktopPlatform() is this with the default node.
std::unique_ptr<Platform> openLinuxPlatform(const LinuxPlatformOptions& options, std::string* error,
                                            std::string* notes);

}  // namespace vorlap
