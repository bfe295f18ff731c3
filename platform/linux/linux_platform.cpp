#include "platform/linux/linux_platform.h"

#include <utility>

#include "platform/uinput/gamepads.h"
#include "platform/uinput/uinput_platform.h"
#include "platform/x11/held_input.h"
#include "platform/x11/x11_platform.h"
#include "platform/x11/xtest_display.h"

namespace vorlap {

namespace {

void give(std::string* to, const std::string& text) {
  if (to != nullptr) {
    *to += text;
  }
}

// Why uinput cannot be used; when the node itself cannot be opened, the user can fix it.
struct UinputProblem {
  std::string reason;
  bool nodeUnavailable = false;
  std::string withFix() const {
    return nodeUnavailable ? reason + "; " + uinput::kAccessFix : reason;
  }
};

std::unique_ptr<Platform> openUinput(const LinuxPlatformOptions& options,
                                     const X11PlatformOptions& x11, UinputProblem& problem,
                                     std::string* notes) {
  problem.reason = uinput::unavailableReason(options.uinputNode);
  problem.nodeUnavailable = !problem.reason.empty();
  if (problem.nodeUnavailable) {
    return nullptr;
  }
  // The display only answers what the devices cannot tell; without one the backend notes
  // what is missing.
  UinputPlatformOptions devices;
  devices.node = options.uinputNode;
  devices.joystick = x11.joystick;
  std::unique_ptr<Platform> display = openX11Platform(x11, &devices.noDisplayReason);
  std::string lines;
  std::unique_ptr<Platform> backend =
      openUinputPlatform(devices, std::move(display), &problem.reason, &lines);
  if (backend) {
    give(notes, "output: uinput devices on " + options.uinputNode +
                    " (keys and mouse reach every program)\n" + lines);
  }
  return backend;
}

}  // namespace

std::unique_ptr<Platform> openLinuxPlatform(const LinuxPlatformOptions& options, std::string* error,
                                            std::string* notes) {
  const std::string& output = options.desktop.output;
  if (output != "auto" && output != "uinput" && output != "x11") {
    give(error, "unknown output \"" + output + "\": choose auto, uinput or x11");
    return nullptr;
  }
  X11PlatformOptions x11;
  x11.displayName = options.desktop.displayName;
  // The joysticks are uinput gamepads whatever the output, made here once for the backend
  // taken.
  x11.joystick = std::make_shared<UinputGamepads>(options.uinputNode);

  UinputProblem uinputProblem;
  if (output != "x11") {
    if (std::unique_ptr<Platform> backend = openUinput(options, x11, uinputProblem, notes)) {
      return backend;
    }
    if (output == "uinput") {
      give(error, "uinput output unavailable: " + uinputProblem.withFix());
      return nullptr;
    }
  }

  std::string noDisplay;
  std::unique_ptr<Platform> backend = openX11Platform(x11, &noDisplay);
  if (!backend) {
    give(error, output == "x11" ? "XTest output needs an X display: " + noDisplay
                                : "no output for keys and mouse: uinput: " +
                                      uinputProblem.withFix() + "; XTest: " + noDisplay);
    return nullptr;
  }
  const std::string xtest =
      "output: XTest on X display \"" + x11DisplayName(options.desktop.displayName) + "\"";
  if (output == "x11") {
    give(notes, xtest + "\n");
  } else {
    // Said once, with the fix on a line of its own: the user is likely to act on it.
    give(notes, xtest + " (keys and mouse reach X programs only); uinput cannot be used: " +
                    uinputProblem.reason + "\n");
    if (uinputProblem.nodeUnavailable) {
      give(notes, std::string(uinput::kAccessFix) + "\n");
    }
  }
  return backend;
}

std::unique_ptr<Platform> openDesktopPlatform(const DesktopOptions& options, std::string* error,
                                              std::string* notes) {
  LinuxPlatformOptions choice;
  choice.desktop = options;
  return openLinuxPlatform(choice, error, notes);
}

// uinput devices need nothing: the kernel releases what a device held when the process ends
// and its devices go.
void watchDesktopConnection() {
  x11::watchForLostDisplay();
}

void letGoOfDesktop() {
  x11::releaseHeldInput();
}

}  // namespace vorlap
