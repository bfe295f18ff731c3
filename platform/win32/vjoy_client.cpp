/*
 * Passes joystick positions to a driver library loaded at run time. The constructor stores the
 * three function pointers only when all were found, and loaded() reads that outcome from update_.
 * The device calls check it and the device number before they use a pointer, so an unloaded client
 * simply fails them.
 */
#include "platform/win32/vjoy_client.h"

#include <cstring>
#include <string>

namespace vorlap {

namespace {

bool validDevice(int device) {
  return device >= 1 && device <= 16;
}

// Goes through an unsigned type so that the sign is not extended: -1 becomes 65535, and 65536
// becomes 0.
std::int32_t low16(std::int32_t value) {
  return static_cast<std::int32_t>(static_cast<std::uint16_t>(value));
}

// Null when the library has no function of that name.
template <typename Function>
Function lookUp(HMODULE module, const char* name) {
  return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

}  // namespace

VJoyReport makeVJoyReport(int device, const JoystickPosition& position) {
  VJoyReport report;
  // Also clears the three padding bytes between bDevice and wThrottle, which assigning fields
  // would leave unset.
  std::memset(&report, 0, sizeof report);
  report.bDevice = static_cast<std::uint8_t>(device);
  report.wAxisX = low16(position.axisX);
  report.wAxisY = low16(position.axisY);
  report.wAxisXRot = low16(position.axisXRot);
  report.wAxisYRot = low16(position.axisYRot);
  report.lButtons = low16(position.buttons);
  return report;
}

VJoyClient::VJoyClient(const char* library) {
  // No "missing DLL" dialog on a machine without the driver.
  const UINT previousMode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  module_ = LoadLibraryA(library);
  // The error mode belongs to the whole process, so it is put back before either early return.
  SetErrorMode(previousMode);
  if (module_ == nullptr) {
    return;
  }
  const auto acquire = lookUp<AcquireFunction>(module_, "AcquireVJD");
  const auto update = lookUp<UpdateFunction>(module_, "UpdateVJD");
  const auto relinquish = lookUp<RelinquishFunction>(module_, "RelinquishVJD");
  // One missing function releases the library; the members are still null then, so loaded() stays
  // false.
  if (acquire == nullptr || update == nullptr || relinquish == nullptr) {
    FreeLibrary(module_);
    module_ = nullptr;
    return;
  }
  acquire_ = acquire;
  update_ = update;
  relinquish_ = relinquish;
}

VJoyClient::~VJoyClient() {
  if (module_ != nullptr) {
    FreeLibrary(module_);
  }
}

bool VJoyClient::acquire(int device) {
  return loaded() && validDevice(device) && acquire_(static_cast<UINT>(device)) != FALSE;
}

std::string VJoyClient::problem() {
  return loaded() ? std::string()
                  : "no virtual joystick driver: install vJoy (vJoyInterface.dll was not found) "
                    "and configure its devices 1 and 2";
}

bool VJoyClient::update(int device, const JoystickPosition& position) {
  if (!loaded() || !validDevice(device)) {
    return false;
  }
  VJoyReport report = makeVJoyReport(device, position);
  return update_(static_cast<UINT>(device), &report) != FALSE;
}

void VJoyClient::relinquish(int device) {
  if (loaded() && validDevice(device)) {
    relinquish_(static_cast<UINT>(device));
  }
}

}  // namespace vorlap
