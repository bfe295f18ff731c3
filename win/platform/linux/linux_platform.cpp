/*
 * Chooses whether keys and mouse events go out through uinput devices or through XTest on an X
 * display. openDesktopPlatform wraps its options for openLinuxPlatform, which tries uinput unless
 * "x11" is asked for and, under "auto", falls back to X11. A failure returns null with the reason
 * in `error`, while `notes` describes the output in use. Both strings are appended to, and either
 * pointer may be null.
 */
#include "win/platform/linux/linux_platform.h"

#include <utility>

#include "win/platform/uinput/uinput_platform.h"
#include "win/platform/x11/x11_platform.h"

namespace vorlap {

namespace {

void give(std::string* to, const std::string& text) {
  if (to != nullptr) {
    *to += text;
  }
}

// Why uinput cannot be used, with the fix when it is one of access to the node.
struct UinputProblem {
  std::string reason;
  bool access = false;
  std::string withFix() const {
    return access ? reason + "; " + uinput::kAccessFix : reason;
  }
};

std::unique_ptr<Platform> openUinput(const LinuxPlatformOptions& options,
                                     const X11PlatformOptions& x11, UinputProblem& problem,
                                     std::string* notes) {
  problem.reason = uinput::unavailableReason(options.uinputNode);
  // Only a failed node check counts as an access problem; if opening the backend fails later,
  // access stays false and no fix is added to the reason.
  problem.access = !problem.reason.empty();
  if (problem.access) {
    return nullptr;
  }
  // Without a display the uinput backend says itself what it cannot do.
  std::string noDisplay;
  std::unique_ptr<Platform> display = openX11Platform(x11, &noDisplay);
  UinputPlatformOptions devices;
  devices.node = options.uinputNode;
  std::string lines;
  std::unique_ptr<Platform> backend =
      openUinputPlatform(devices, std::move(display), &problem.reason, &lines);
  // Notes are given only on success, so a failed try leaves none behind before the X11 fallback
  // adds its own.
  if (backend) {
    give(notes, "keys and mouse: uinput devices on " + options.uinputNode +
                    ", seen by every program\n" + lines);
  }
  return backend;
}

}  // namespace

std::unique_ptr<Platform> openLinuxPlatform(const LinuxPlatformOptions& options,
                                            std::string* error, std::string* notes) {
  const std::string& output = options.desktop.output;
  // Checked before anything is opened, so a misspelt output is an error and not treated as "auto".
  if (output != "auto" && output != "uinput" && output != "x11") {
    give(error, "unknown output \"" + output + "\": choose auto, uinput or x11");
    return nullptr;
  }
  X11PlatformOptions x11;
  x11.displayName = options.desktop.displayName;
  x11.uinputPath = options.uinputNode;

  UinputProblem uinputProblem;
  if (output != "x11") {
    if (std::unique_ptr<Platform> backend = openUinput(options, x11, uinputProblem, notes)) {
      return backend;
    }
    // An explicit choice of uinput does not fall back to X11.
    if (output == "uinput") {
      give(error, "uinput output unavailable: " + uinputProblem.withFix());
      return nullptr;
    }
  }

  std::string noDisplay;
  // A display opened for the uinput attempt did not outlive it, so a new one is opened here.
  std::unique_ptr<Platform> backend = openX11Platform(x11, &noDisplay);
  if (!backend) {
    give(error, output == "x11" ? "XTest output needs an X display: " + noDisplay
                                : "no output for keys and mouse: uinput: " +
                                      uinputProblem.withFix() + "; XTest: " + noDisplay);
    return nullptr;
  }
  const std::string xtest = "keys and mouse: XTest on X display \"" +
                            x11DisplayName(options.desktop.displayName) + "\"";
  if (output == "x11") {
    give(notes, xtest + "\n");
  } else {
    give(notes, xtest + ", which reaches X programs only; uinput unavailable: " +
                    uinputProblem.reason + "\n");
    // The fix gets a line of its own here, which is why the note above uses the bare reason and
    // not withFix().
    if (uinputProblem.access) {
      give(notes, std::string(uinput::kAccessFix) + "\n");
    }
  }
  return backend;
}

std::unique_ptr<Platform> openDesktopPlatform(const DesktopOptions& options, std::string* error,
                                              std::string* notes) {
  // Only the desktop part comes from the caller; the uinput node keeps its default.
  LinuxPlatformOptions defaults;
  defaults.desktop = options;
  return openLinuxPlatform(defaults, error, notes);
}

}  // namespace vorlap
