// VorlapMac: the macOS keyboard-only server.

#include <string>

#include "unix/mac/quartz_key_injector.h"
#include "unix/server_window.h"

namespace {

const char* const kAboutOpening =
    "\nVorlapMac\nthis is virtual keyboard server from VorlapDs, Vorlap3ds, kesmova(win, linux, "
    "mac)\n0.4.2\n 58/08/14\n0.4.1\n 58/08/06\nstart\n 58/7/11\n\n";

}  // namespace

// Builds one key injector per player, 1 and 2, and hands both to runServer, whose result becomes
// the exit code.
int main(int argc, char** argv) {
  static vorlap::keyboard::QuartzKeyInjector keys1(1);
  static vorlap::keyboard::QuartzKeyInjector keys2(2);
  static const std::string about =
      std::string(kAboutOpening) + vorlap::keyboard::kAboutClosingLines;
  // about.c_str() points into the string, so about has to stay alive and unchanged while that
  // pointer is used.
  const vorlap::keyboard::ServerIdentity identity{"VorlapMac 0.4.2 (server)", about.c_str()};
  return vorlap::keyboard::runServer(argc, argv, identity, keys1, keys2);
}
