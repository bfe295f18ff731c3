#pragma once
// What the stand-in vJoy library records, shared by the library and the tests that read it.

#include <windows.h>

#include <cstdint>

constexpr int kFakeVJoyCalls = 64;
// The size of the driver's second report version, the most any library version reads.
constexpr int kFakeVJoyReportSize = 108;

struct FakeVJoyLog {
  int acquireCount;
  int updateCount;
  int relinquishCount;
  UINT acquires[kFakeVJoyCalls];
  UINT updateDevices[kFakeVJoyCalls];
  UINT relinquishes[kFakeVJoyCalls];
  std::uint8_t reports[kFakeVJoyCalls][kFakeVJoyReportSize];
};

using FakeVJoyResetFunction = void(__cdecl*)(BOOL acquire, BOOL update);
using FakeVJoyReadFunction = void(__cdecl*)(FakeVJoyLog* copy);

// What the stand-in library exports, as a program looks it up by name.
extern "C" {
__declspec(dllexport) BOOL __cdecl AcquireVJD(UINT device);
__declspec(dllexport) BOOL __cdecl UpdateVJD(UINT device, PVOID report);
__declspec(dllexport) VOID __cdecl RelinquishVJD(UINT device);
__declspec(dllexport) void __cdecl FakeVJoyReset(BOOL acquire, BOOL update);
__declspec(dllexport) void __cdecl FakeVJoyRead(FakeVJoyLog* copy);
}
