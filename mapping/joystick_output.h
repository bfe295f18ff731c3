#pragma once
// Update joystick: the one operation through which every position reaches the virtual
// joystick driver.

#include <cstdint>

#include "platform/platform.h"

namespace vorlap {

// Safe from any thread: each call fills a report of its own, so a report never mixes two
// callers' fields, and the driver sees one call at a time. Axis values are sent as their low
// 16 bits. A failed update is followed by exactly one new acquisition of the device and no
// resend.
void updateJoystick(Platform& platform, int device, std::uint16_t buttons, std::int32_t x,
                    std::int32_t y, std::int32_t xRotation, std::int32_t yRotation);

}  // namespace vorlap
