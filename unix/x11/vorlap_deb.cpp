// VorlapDeb: the Linux keyboard-only server.

#include <X11/Xlib.h>

#include <cstdio>
#include <string>

#include "unix/server_window.h"
#include "unix/x11/key_outputs.h"

namespace {

const char* const kAboutOpening =
    "\nVorlap\nthis is virtual keyboard server \nthat is connected by VorlapDS, Vorlap3ds, "
    "\nkesmova(win, linux, mac).\n0.4.3\n 58/08/14\n0.4.1\n 58/08/06\nstart\n 58/7/11\n\n";

// The program with its key output named (xsendevent, xtest or uinput) and the X display of
// the X outputs (empty: the environment's).
int runVorlapDeb(int argc, char** argv, const std::string& output, const std::string& display) {
  // Each player's connection is used by its receive loop, its turbo worker and, when it
  // stops, the GUI thread; the slot's lock keeps them apart, this keeps Xlib itself safe.
  XInitThreads();
  std::string error;
  static std::string notes;
  vorlap::keyboard::PlayerKeyOutputs keys =
      vorlap::keyboard::openKeyOutput(output, display, &error, &notes);
  if (!keys.player1 || !keys.player2) {
    std::fprintf(stderr, "VorlapDeb: %s\n", error.c_str());
    return 1;
  }
  static const std::string about =
      std::string(kAboutOpening) + vorlap::keyboard::kAboutClosingLines;
  const vorlap::keyboard::ServerIdentity identity{"VorlapDeb 0.4.3 (server)", about.c_str(),
                                                  notes.c_str()};
  // Never destroyed: detached slot threads may send keys until the process ends.
  return vorlap::keyboard::runServer(argc, argv, identity, *keys.player1.release(),
                                     *keys.player2.release());
}

}  // namespace

int main(int argc, char** argv) {
  return runVorlapDeb(argc, argv, vorlap::keyboard::kDefaultKeyOutput, std::string());
}
