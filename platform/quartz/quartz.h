#pragma once
// The Quartz event services VorlapMac posts its keys with. With cmake/os.cmake's Quartz
// (macOS) these come from ApplicationServices; with its recording layer (quartz_recording.h,
// everywhere else, where the build defines VORLAP_QUARTZ_RECORDING) from the declarations
// below, whose events are kept instead of posted so that the program builds, runs and is
// tested there.

#ifndef VORLAP_QUARTZ_RECORDING
#include <ApplicationServices/ApplicationServices.h>
#else
#include <cstdint>

typedef std::uint16_t CGKeyCode;
typedef std::uint64_t CGEventFlags;
typedef struct VorlapRecordedEvent* CGEventRef;
typedef struct VorlapRecordedEventSource* CGEventSourceRef;
typedef const void* CFTypeRef;

typedef std::uint32_t CGEventTapLocation;
enum : CGEventTapLocation {
  kCGHIDEventTap = 0,
  kCGSessionEventTap = 1,
  kCGAnnotatedSessionEventTap = 2,
};

enum : CGEventFlags {
  kCGEventFlagMaskShift = 0x00020000,
  kCGEventFlagMaskNonCoalesced = 0x00000100,
};

extern "C" {
// A new keyboard event, owned by the caller until CFRelease; NULL when none can be made.
CGEventRef CGEventCreateKeyboardEvent(CGEventSourceRef source, CGKeyCode virtualKey, bool keyDown);
CGEventFlags CGEventGetFlags(CGEventRef event);
void CGEventSetFlags(CGEventRef event, CGEventFlags flags);
void CGEventPost(CGEventTapLocation tap, CGEventRef event);
void CFRelease(CFTypeRef object);
}
#endif
