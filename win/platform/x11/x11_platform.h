#pragma once
// The X11 backend of the platform operations: drives the real X display of a Linux desktop.

#include <memory>
#include <string>

#include "win/platform/platform.h"

namespace vorlap {

// Opens its own display connection (separate from FLTK's); nullptr with `error` filled when
// the display cannot be opened.
std::unique_ptr<Platform> openX11Platform(std::string* error);

}  // namespace vorlap
