#pragma once
// Update joystick: the one operation through which every position reaches the virtual
// joystick driver. One caller at a time fills and sends the shared report.

#include <cstdint>

namespace vorlap {

// Axis values are sent as their low 16 bits. A failed update is followed by exactly one new
// acquisition of the device and no resend.
void updateJoystick(int device, std::uint16_t buttons, std::int32_t x, std::int32_t y,
                    std::int32_t xRotation, std::int32_t yRotation);

}  // namespace vorlap
