// A stand-in for vJoyInterface.dll: the driver's three calls with results the test chooses,
// recording every call and the bytes of every report it is given.

#include "tests/wine/fake_vjoy.h"

#include <windows.h>

#include <cstring>
#include <mutex>

namespace {

std::mutex mutex;
FakeVJoyLog log;
BOOL acquireResult = TRUE;
BOOL updateResult = TRUE;

}  // namespace

extern "C" {

__declspec(dllexport) BOOL __cdecl AcquireVJD(UINT device) {
  std::lock_guard<std::mutex> guard(mutex);
  log.acquires[log.acquireCount++ % kFakeVJoyCalls] = device;
  return acquireResult;
}

__declspec(dllexport) BOOL __cdecl UpdateVJD(UINT device, PVOID report) {
  std::lock_guard<std::mutex> guard(mutex);
  const int slot = log.updateCount++ % kFakeVJoyCalls;
  log.updateDevices[slot] = device;
  std::memcpy(log.reports[slot], report, kFakeVJoyReportSize);
  return updateResult;
}

__declspec(dllexport) VOID __cdecl RelinquishVJD(UINT device) {
  std::lock_guard<std::mutex> guard(mutex);
  log.relinquishes[log.relinquishCount++ % kFakeVJoyCalls] = device;
}

__declspec(dllexport) void __cdecl FakeVJoyReset(BOOL acquire, BOOL update) {
  std::lock_guard<std::mutex> guard(mutex);
  std::memset(&log, 0, sizeof log);
  acquireResult = acquire;
  updateResult = update;
}

__declspec(dllexport) void __cdecl FakeVJoyRead(FakeVJoyLog* copy) {
  std::lock_guard<std::mutex> guard(mutex);
  *copy = log;
}

}  // extern "C"
