#pragma once
// MouseAssist: the single record of pointer state shared by both players: motion state,
// target-window rectangle, configuration tables and colour detection.

#include <atomic>
#include <cstdint>

#include "win/mapping/button_mapper.h"

namespace vorlap {

class MouseAssist {
 public:
  // The configuration loader: reads the four files of the working directory and appends its
  // summary lines to the log.
  void loadConfiguration();

  // Press-table entry of player 1 or 2 at index 0..59; 0 for any other player number.
  std::int32_t pressEntry(int player, int index) const;

  // Left-button down and up (mouse records 0x8002 and 0x8004).
  void leftButtonDown();
  void leftButtonUp();

  // Motion set-up from sign flags and magnitudes: what the MouseMover then carries out.
  void setUpMotion(std::uint8_t flags, int magnitudeX, int magnitudeY);

  std::atomic<bool> quit{false};

  // Written once at program start: the desktop's right and bottom edges stand in the
  // target-window rectangle until a foreground window is read.
  void setDesktop(const ScreenRect& desktop);

  std::atomic<std::int32_t> pressTables[2][kPressEntries] = {};
};

// The one record.
MouseAssist& mouseAssist();

// The button mouse; called with the mapper's lock held.
void updateButtonMouse(ButtonMapper& mapper);
void r1ReleaseStep(ButtonMapper& mapper);

// MouseMover thread entry: started once at program start, ends when `quit` is set.
void mouseMover();

}  // namespace vorlap
