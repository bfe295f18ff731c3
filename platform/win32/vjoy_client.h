#pragma once
// The client side of the vJoy virtual joystick driver. Its library, vJoyInterface.dll, is
// loaded at run time rather than linked at load time, so that VorlapWin also starts on a
// machine without the driver; there every acquisition fails and both players stay in
// keyboard-and-mouse mode.

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/joystick.h"

namespace vorlap {

constexpr const char* kVJoyLibrary = "vJoyInterface.dll";

// The position report in the layout the driver's library reads: the device byte, then 32-bit
// axis, button and hat fields. This is the driver's second report version, which begins with
// every field of the first, so a library of either version reads only fields filled here.
struct VJoyReport {
  std::uint8_t bDevice;
  std::int32_t wThrottle;
  std::int32_t wRudder;
  std::int32_t wAileron;
  std::int32_t wAxisX;
  std::int32_t wAxisY;
  std::int32_t wAxisZ;
  std::int32_t wAxisXRot;
  std::int32_t wAxisYRot;
  std::int32_t wAxisZRot;
  std::int32_t wSlider;
  std::int32_t wDial;
  std::int32_t wWheel;
  std::int32_t wAxisVX;
  std::int32_t wAxisVY;
  std::int32_t wAxisVZ;
  std::int32_t wAxisVBRX;
  std::int32_t wAxisVBRY;
  std::int32_t wAxisVBRZ;
  std::int32_t lButtons;
  std::uint32_t bHats;
  std::uint32_t bHatsEx1;
  std::uint32_t bHatsEx2;
  std::uint32_t bHatsEx3;
  std::int32_t lButtonsEx1;
  std::int32_t lButtonsEx2;
  std::int32_t lButtonsEx3;
};
static_assert(offsetof(VJoyReport, wThrottle) == 4, "driver layout");
static_assert(offsetof(VJoyReport, wAxisX) == 16, "driver layout");
static_assert(offsetof(VJoyReport, wAxisXRot) == 28, "driver layout");
static_assert(offsetof(VJoyReport, lButtons) == 76, "driver layout");
static_assert(sizeof(VJoyReport) == 108, "driver layout");

// A report of `device`: the four axes and the buttons from `position` (the axes as their low
// 16 bits, the buttons as a 16-bit mask with bit 0 for button 1), every other field 0.
VJoyReport makeVJoyReport(int device, const JoystickPosition& position);

// The driver's devices are numbered 1 to 16; calls for any other number fail without
// reaching the library.
class VJoyClient final : public Joystick {
 public:
  // Loads `library` and looks up AcquireVJD, UpdateVJD and RelinquishVJD. When the library
  // or any of the three is missing the client stays unloaded.
  explicit VJoyClient(const char* library = kVJoyLibrary);
  ~VJoyClient();
  VJoyClient(const VJoyClient&) = delete;
  VJoyClient& operator=(const VJoyClient&) = delete;

  bool loaded() const { return update_ != nullptr; }

  // True when the device takes this program's updates; false when unloaded.
  bool acquire(int device) override;
  // Empty once the library is loaded, else that vJoy is missing and what to do.
  std::string problem() override;
  // Fills a report of its own per call, so concurrent callers never mix fields; true when
  // the driver took the position.
  bool update(int device, const JoystickPosition& position) override;
  void relinquish(int device) override;

 private:
  using AcquireFunction = BOOL(__cdecl*)(UINT device);
  using UpdateFunction = BOOL(__cdecl*)(UINT device, PVOID report);
  using RelinquishFunction = VOID(__cdecl*)(UINT device);

  HMODULE module_ = nullptr;
  AcquireFunction acquire_ = nullptr;
  UpdateFunction update_ = nullptr;
  RelinquishFunction relinquish_ = nullptr;
};

}  // namespace vorlap
