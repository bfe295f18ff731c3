#pragma once
// What the recording Quartz layer saw: every posted keyboard event, in posting order. With
// VORLAP_QUARTZ_ECHO set in the environment each posted event is also written to standard
// error, so a test of the whole program can read its keys.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/quartz/quartz.h"

namespace vorlap::keyboard::quartz {

struct PostedEvent {
  CGKeyCode keyCode;
  bool keyDown;
  CGEventFlags flags;
  CGEventTapLocation tap;
};

// The events posted since the last call, oldest first. At most kRecordedLimit are kept, so
// a long-running program does not grow without bound.
constexpr std::size_t kRecordedLimit = 4096;
std::vector<PostedEvent> takePostedEvents();

// Events made and not yet released.
long liveEvents();

// The flags a new event starts with, as Quartz gives new events flags of its own.
constexpr CGEventFlags kNewEventFlags = kCGEventFlagMaskNonCoalesced;

}  // namespace vorlap::keyboard::quartz
