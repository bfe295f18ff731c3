// VorlapWin: drives the desktop from hand-held controllers.
#include <cstdio>
#include <memory>
#include <string>

#include "win/link/startup.h"
#include "win/platform/desktop_platform.h"

int main(int argc, char** argv) {
  std::string error;
  std::string notes;
  std::unique_ptr<vorlap::Platform> backend =
      vorlap::openDesktopPlatform(vorlap::DesktopOptions{}, &error, &notes);
  if (!backend) {
    std::fprintf(stderr, "VorlapWin: %s\n", error.c_str());
    return 1;
  }
  // Lives until the process ends: worker threads use it up to the last moment.
  return vorlap::runVorlapWin(*backend.release(), argc, argv);
}
