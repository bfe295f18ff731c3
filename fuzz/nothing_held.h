#pragma once
// The property the receive-path fuzzers check once every client has let go: no key or button
// is held down and no pointer motion runs.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/program.h"
#include "platform/recording_platform.h"

namespace vorlap::fuzz {

// Aborts, naming what is still held, when anything outlived `after` (what let go of it all).
inline void abortIfAnythingHeld(const RecordingPlatform& platform, Program& program,
                                const char* after) {
  const std::vector<std::string> held = platform.heldDown();
  const bool moving = program.assist.motion().moving;
  if (held.empty() && !moving) {
    return;
  }
  std::fprintf(stderr, "held after %s:%s\n", after, moving ? " pointer motion" : "");
  for (const std::string& each : held) {
    std::fprintf(stderr, "  %s\n", each.c_str());
  }
  std::abort();
}

}  // namespace vorlap::fuzz
