#include "platform/x11/held_input.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "log/event_log.h"

namespace vorlap::x11 {

namespace {

constexpr unsigned kKeycodes = 256;
constexpr unsigned kButtons = 32;

std::atomic<std::uint32_t> heldKeys[kKeycodes / 32];
std::atomic<std::uint32_t> heldButtons{0};
// The first display noted; every connection of the program goes to the same one. Kept for
// the life of the process.
std::atomic<const char*> typedOn{nullptr};
std::atomic<bool> lost{false};

void note(std::atomic<std::uint32_t>& word, unsigned bit, bool down) {
  const std::uint32_t mask = std::uint32_t{1} << bit;
  if (down) {
    word.fetch_or(mask);
  } else {
    word.fetch_and(~mask);
  }
}

bool anythingHeld() {
  for (const auto& word : heldKeys) {
    if (word.load() != 0) {
      return true;
    }
  }
  return heldButtons.load() != 0;
}

// Why the connection went, in the words of the system where they say more than an end of
// the stream does.
std::string reason(int error, const std::string& display, bool serverGone) {
  std::string why;
  if (serverGone) {
    why = "the X server is gone";
  } else if (error == 0 || error == EAGAIN || error == EPIPE || error == ECONNRESET) {
    why = "closed by the X server";
  } else {
    why = std::strerror(error);
  }
  return "\"" + display + "\": " + why;
}

int connectionLost(Display* display) {
  const int error = errno;
  if (lost.exchange(true)) {
    // Another thread found a connection lost too and is ending the process.
    for (;;) {
      pause();
    }
  }
  const std::string name = DisplayString(display);
  const bool serverGone = anythingHeld() && !releaseHeldInput(name.c_str());
  // Through the log, whose wait for standard error is bounded: a stuck reader must not keep
  // the program from ending.
  eventLog().append(
      ("lost the X display connection (" + reason(error, name, serverGone) + ")\n").c_str(),
      Folding::kNever);
  flushLogBeforeExit();
  _exit(1);
}

}  // namespace

void noteKey(unsigned keycode, bool down) {
  if (keycode < kKeycodes) {
    note(heldKeys[keycode / 32], keycode % 32, down);
  }
}

void noteButton(unsigned button, bool down) {
  if (button < kButtons) {
    note(heldButtons, button, down);
  }
}

void noteDisplay(const char* name) {
  if (name == nullptr || typedOn.load() != nullptr) {
    return;
  }
  char* kept = strdup(name);
  const char* none = nullptr;
  if (!typedOn.compare_exchange_strong(none, kept)) {
    std::free(kept);
  }
}

bool releaseHeldInput(const char* displayName) {
  if (!anythingHeld()) {
    return true;
  }
  const char* name = displayName != nullptr ? displayName : typedOn.load();
  Display* fresh = XOpenDisplay(name);
  if (fresh == nullptr) {
    return false;
  }
  int eventBase = 0;
  int errorBase = 0;
  int major = 0;
  int minor = 0;
  if (XTestQueryExtension(fresh, &eventBase, &errorBase, &major, &minor)) {
    for (unsigned keycode = 0; keycode < kKeycodes; ++keycode) {
      if ((heldKeys[keycode / 32].load() >> (keycode % 32)) & 1) {
        XTestFakeKeyEvent(fresh, keycode, False, CurrentTime);
      }
    }
    for (unsigned button = 0; button < kButtons; ++button) {
      if ((heldButtons.load() >> button) & 1) {
        XTestFakeButtonEvent(fresh, button, False, CurrentTime);
      }
    }
    XSync(fresh, False);
  }
  XCloseDisplay(fresh);
  return true;
}

void XTestEvents::key(unsigned keycode, bool down) {
  event(true, keycode, down);
}

void XTestEvents::button(unsigned button, bool down) {
  event(false, button, down);
}

void XTestEvents::event(bool isKey, unsigned code, bool down) {
  unsigned long(&releases)[kCodes] = isKey ? keyReleases_ : buttonReleases_;
  if (code >= (isKey ? kKeycodes : kButtons)) {
    return;
  }
  if (down) {
    releases[code] = 0;
    (isKey ? noteKey : noteButton)(code, true);
  }
  if (isKey) {
    XTestFakeKeyEvent(display_, code, down ? True : False, CurrentTime);
  } else {
    XTestFakeButtonEvent(display_, code, down ? True : False, CurrentTime);
  }
  if (!down) {
    released(releases, code);
  }
}

void XTestEvents::released(unsigned long (&requests)[kCodes], unsigned code) {
  newestRelease_ = NextRequest(display_) - 1;
  requests[code] = newestRelease_;
  outstanding_ = true;
}

// Only once the server is past the newest release: the replies and events that show it come
// with the round trips of other operations, and then every release is behind them.
void XTestEvents::noteTaken() {
  if (!outstanding_ || LastKnownRequestProcessed(display_) < newestRelease_) {
    return;
  }
  for (unsigned code = 0; code < kCodes; ++code) {
    if (keyReleases_[code] != 0) {
      keyReleases_[code] = 0;
      noteKey(code, false);
    }
    if (buttonReleases_[code] != 0) {
      buttonReleases_[code] = 0;
      noteButton(code, false);
    }
  }
  outstanding_ = false;
}

void XTestEvents::waitTaken() {
  if (outstanding_) {
    XSync(display_, False);
    noteTaken();
  }
}

void watchForLostDisplay() {
  XSetIOErrorHandler(connectionLost);
}

}  // namespace vorlap::x11
