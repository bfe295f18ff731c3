#pragma once
// The three mouse buttons, as every output names them: the platform operations and the
// kernel's mouse device alike.

namespace vorlap {

enum class MouseButton { kLeft, kRight, kMiddle };

}  // namespace vorlap
