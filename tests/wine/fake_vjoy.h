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
