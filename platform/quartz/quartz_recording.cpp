#include "platform/quartz/quartz_recording.h"

#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>

struct VorlapRecordedEvent {
  CGKeyCode keyCode;
  bool keyDown;
  CGEventFlags flags;
};

namespace vorlap::keyboard::quartz {

namespace {

std::mutex& recordLock() {
  // Never destroyed: a player's thread may still post while the process exits.
  static std::mutex& lock = *new std::mutex;
  return lock;
}

// The caller must hold recordLock() for as long as it uses the returned reference.
std::deque<PostedEvent>& recorded() {
  static std::deque<PostedEvent>& events = *new std::deque<PostedEvent>;
  return events;
}

// Events created but not yet released; an event that is posted and never released still counts.
std::atomic<long> live{0};

}  // namespace

std::vector<PostedEvent> takePostedEvents() {
  // Held over both the copy and the clear, so an event posted in between cannot be lost.
  std::lock_guard<std::mutex> guard(recordLock());
  std::vector<PostedEvent> events(recorded().begin(), recorded().end());
  recorded().clear();
  return events;
}

long liveEvents() {
  return live.load();
}

}  // namespace vorlap::keyboard::quartz

extern "C" {

CGEventRef CGEventCreateKeyboardEvent(CGEventSourceRef, CGKeyCode virtualKey, bool keyDown) {
  vorlap::keyboard::quartz::live.fetch_add(1);
  return new VorlapRecordedEvent{virtualKey, keyDown, vorlap::keyboard::quartz::kNewEventFlags};
}

CGEventFlags CGEventGetFlags(CGEventRef event) {
  return event != nullptr ? event->flags : 0;
}

void CGEventSetFlags(CGEventRef event, CGEventFlags flags) {
  if (event != nullptr) {
    event->flags = flags;
  }
}

void CGEventPost(CGEventTapLocation tap, CGEventRef event) {
  if (event == nullptr) {
    return;
  }
  std::lock_guard<std::mutex> guard(vorlap::keyboard::quartz::recordLock());
  auto& events = vorlap::keyboard::quartz::recorded();
  if (events.size() == vorlap::keyboard::quartz::kRecordedLimit) {
    events.pop_front();
  }
  events.push_back(
      vorlap::keyboard::quartz::PostedEvent{event->keyCode, event->keyDown, event->flags, tap});
  // Off macOS the program types nowhere; this is how a test of the whole program sees its keys.
  static const bool echo = std::getenv("VORLAP_QUARTZ_ECHO") != nullptr;
  if (echo) {
    std::fprintf(stderr, "posted key %u %s flags 0x%" PRIx64 " tap %u\n", unsigned(event->keyCode),
                 event->keyDown ? "down" : "up", event->flags, tap);
  }
}

void CFRelease(CFTypeRef object) {
  if (object == nullptr) {
    return;
  }
  vorlap::keyboard::quartz::live.fetch_sub(1);
  delete static_cast<const VorlapRecordedEvent*>(object);
}
}
