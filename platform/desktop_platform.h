#pragma once
// The desktop's backend of the platform operations. Each backend folder defines this one
// factory and the build compiles exactly one of them, so the program names no backend.

#include <memory>
#include <string>

#include "platform/platform.h"

namespace vorlap {

struct DesktopOptions {
  // The X display to open (FLTK's -display); empty for the one the environment names.
  std::string displayName;
  // Where keys and the mouse go on Linux: "auto", "uinput" or "x11" (--output).
  std::string output = "auto";
};

// nullptr with `error` filled when the desktop cannot be driven (no display, say). `notes`
// receives the lines (each ending in "\n") that start-up puts in the log once the window's
// log exists: which output is in use and why, and what is unavailable.
std::unique_ptr<Platform> openDesktopPlatform(const DesktopOptions& options, std::string* error,
                                              std::string* notes);

// Once the toolkit has opened its display: a lost X connection releases what the program
// holds down through the X server, says so and ends the program. Nothing where the desktop
// has no X connection to lose.
void watchDesktopConnection();

// A best-effort release of what the program holds down at the desktop, for an end that
// cannot wait for the shutdown; safe on any thread while others are stuck.
void letGoOfDesktop();

}  // namespace vorlap
