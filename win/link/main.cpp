// VorlapWin: drives the desktop from hand-held controllers.
#include <cstdio>
#include <memory>
#include <string>

#include "win/link/startup.h"
#include "win/platform/platform.h"

#if defined(_WIN32)
#include "win/platform/win32/win32_platform.h"
#else
#include "win/platform/x11/x11_platform.h"
#endif

int main(int argc, char** argv) {
  std::string error;
#if defined(_WIN32)
  std::unique_ptr<vorlap::Platform> backend = std::make_unique<vorlap::Win32Platform>();
#else
  std::unique_ptr<vorlap::Platform> backend = vorlap::openX11Platform(&error);
#endif
  if (!backend) {
    std::fprintf(stderr, "VorlapWin: %s\n", error.c_str());
    return 1;
  }
  // Lives until the process ends: worker threads use it up to the last moment.
  vorlap::installPlatform(backend.release());
  return vorlap::runVorlapWin(argc, argv);
}
