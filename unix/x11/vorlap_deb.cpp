// VorlapDeb: the Linux keyboard-only server.

#include <X11/Xlib.h>

#include <cstdio>
#include <string>

#include "unix/server_window.h"
#include "unix/x11/x11_key_injector.h"

namespace {

const char* const kAboutOpening =
    "\nVorlap\nthis is virtual keyboard server \nthat is connected by VorlapDS, Vorlap3ds, "
    "\nkesmova(win, linux, mac).\n0.4.3\n 58/08/14\n0.4.1\n 58/08/06\nstart\n 58/7/11\n\n";

}  // namespace

int main(int argc, char** argv) {
  // Each player's connection is used by its receive loop, its turbo worker and, when it
  // stops, the GUI thread; the slot's lock keeps them apart, this keeps Xlib itself safe.
  XInitThreads();
  static vorlap::keyboard::X11KeyInjector keys1(1);
  static vorlap::keyboard::X11KeyInjector keys2(2);
  if (!keys1.open() || !keys2.open()) {
    std::fprintf(stderr, "VorlapDeb: cannot open the X display \"%s\"\n", XDisplayName(nullptr));
    return 1;
  }
  static const std::string about =
      std::string(kAboutOpening) + vorlap::keyboard::kAboutClosingLines;
  const vorlap::keyboard::ServerIdentity identity{"VorlapDeb 0.4.3 (server)", about.c_str()};
  return vorlap::keyboard::runServer(argc, argv, identity, keys1, keys2);
}
