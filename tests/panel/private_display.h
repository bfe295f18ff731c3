#pragma once
// Test support: a private Xvfb for each test process, so that tests which move the pointer or
// type never meet another test's windows, nor a developer's desktop.

#include <string>

namespace vorlap::testing {

// Starts Xvfb on a free display number (1280x1024x24) and points DISPLAY at it. Returns an
// empty string on success, else why there is no display.
std::string startPrivateDisplay();
// Ends the Xvfb that startPrivateDisplay started, if any.
void stopPrivateDisplay();

}  // namespace vorlap::testing
