#pragma once
// MouseAssist: the single record of pointer state shared by both players: motion state,
// target-window rectangle, configuration tables and colour detection. Its member initializers
// are the start-up defaults.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

#include "win/mapping/button_mapper.h"

namespace vorlap {

constexpr int kClickPositions = 20;
constexpr int kColourEntries = 50;
// The square that colour detection captures around the cursor.
constexpr int kCaptureSide = 200;
constexpr int kCaptureBytes = kCaptureSide * kCaptureSide * 4;
// Grid moves of the button mouse step by (window size) / (2 x grid size).
constexpr int kGridSize = 4;

// A rectangle and a point as the pointer code keeps them: 16-bit edges, one atomic word each,
// so a reader never sees half of another thread's write.
struct WindowRect16 {
  std::int16_t left;
  std::int16_t top;
  std::int16_t right;
  std::int16_t bottom;
};

struct Point16 {
  std::int16_t x;
  std::int16_t y;
};

// A value as a 16-bit field holds it: its low 16 bits, signed.
constexpr std::int16_t low16(long long value) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(value));
}

// The relative motion that the MouseMover carries out; published and read as one unit.
struct MotionState {
  bool moving = false;
  // The virtual position has been taken from the real cursor since the motion started.
  bool anchored = false;
  // |y| / |x| of the last motion; -1 when |x| is 0.
  float slopeRatio = 0.0f;
  std::int16_t positionX = 0;
  std::int16_t positionY = 0;
  std::int16_t stickX = 0;
  std::int16_t stickY = 0;
  std::int16_t stepX = 0;
  std::int16_t stepY = 0;
  // MouseMover ticks per move, 1 to 50.
  std::uint8_t moveDivider = 1;
  std::uint8_t tickCounter = 0;
};

class MouseAssist {
 public:
  // The configuration loader: reads config_click.txt, config_press1.txt, config_press2.txt
  // and config_color.txt from `directory` (the working directory by default) and appends its
  // summary lines to the log. Runs on the GUI thread; readers on other threads see each
  // table entry either old or new.
  void loadConfiguration();
  void loadConfiguration(const std::string& directory);

  // Press-table entry of player 1 or 2 at index 0..59; 0 for anything else.
  std::int32_t pressEntry(int player, int index) const;

  // The START + A capture: when config_color.txt of the working directory opens for
  // appending, reads the cursor into `savedCursor` and appends the colour of the pixel under
  // it (0x00BBGGRR) as one "%x" line, on a line of its own even when the file does not end
  // with a line feed. Nothing happens when the file cannot be opened.
  void captureColour(ScreenPoint& savedCursor);

  // Left-button down and up (mouse records 0x8002 and 0x8004).
  void leftButtonDown();
  void leftButtonUp();

  // Motion set-up from sign flags (bit 0: x negative, bit 1: y negative, bit 7: stepped
  // response) and magnitudes. Zero magnitudes stop the motion.
  void setUpMotion(std::uint8_t flags, int magnitudeX, int magnitudeY);
  // Stops the motion and drops the anchor, leaving speed and direction as they are.
  void stopMotion();
  MotionState motion() const;

  // One MouseMover tick without its 1 ms sleep: advances the tick counter and, when the
  // motion is due, moves the pointer by one step.
  void tick();
  // The MouseMover loop: ticks every millisecond while a motion runs, waits without waking
  // while none does, and returns once `quit` is set.
  void runMover();

  // Colour detection around the cursor: moves the cursor onto the first pixel that matches a
  // configured colour and, with "+Lclick" on, clicks there at most once per second.
  void detectColour();

  // The target-window rectangle and target position shared by the circle-pad placement and
  // the grid moves. `readTargetWindow` takes the foreground window's rectangle into it and
  // returns it; an unreadable window leaves the previous rectangle.
  WindowRect16 readTargetWindow();
  void setTarget(Point16 target) { target_.store(target); }
  Point16 target() const { return target_.load(); }

  // Written once at program start: the desktop's right and bottom edges stand in the
  // target-window rectangle until a foreground window is read.
  void setDesktop(const ScreenRect& desktop);

  // Set by the window close; also wakes a MouseMover that waits for motion. Reads and writes
  // like an atomic bool.
  class QuitFlag {
   public:
    explicit QuitFlag(MouseAssist& owner) : owner_(owner) {}
    void store(bool on);
    QuitFlag& operator=(bool on) {
      store(on);
      return *this;
    }
    bool load() const { return value_.load(); }
    operator bool() const { return load(); }

   private:
    MouseAssist& owner_;
    std::atomic<bool> value_{false};
  };

  QuitFlag quit{*this};

  std::atomic<std::int32_t> pressTables[2][kPressEntries] = {};
  // x and y of each click position.
  std::atomic<std::int32_t> clickPositions[kClickPositions][2] = {};
  std::atomic<std::int32_t> colours[kColourEntries] = {};
  std::atomic<std::int32_t> colourCount{0};

 private:
  mutable std::mutex motionMutex_;
  std::condition_variable motionChanged_;
  MotionState motion_;

  int loadClickPositions(const std::string& path);
  int loadPressTable(const std::string& path, int player);
  int loadColours(const std::string& path);
  bool findColour(int firstRow, int endRow, int firstColumn, int endColumn, int& offset);

  std::atomic<WindowRect16> targetWindow_{WindowRect16{0, 0, 0, 0}};
  std::atomic<Point16> target_{Point16{0, 0}};

  // Keeps the end-of-file check and the write of one colour append together.
  std::mutex appendMutex_;

  // Colour detection: one scan at a time on the fixed capture buffer.
  std::mutex scanMutex_;
  std::uint8_t pixels_[kCaptureBytes] = {};
  // Per colour channel value, the set of configured colours within reach of it (bit n for
  // colour n); rebuilt at each scan from the colour list.
  std::uint64_t nearChannel_[3][256] = {};
  // Pixel colours of the current scan that were near a colour and matched none.
  static constexpr int kNearMissBits = 10;
  std::uint32_t nearMisses_[1 << kNearMissBits] = {};
  std::int64_t lastClickMs_ = 0;
};

// The one record.
MouseAssist& mouseAssist();

// The button mouse; called with the mapper's lock held.
void updateButtonMouse(ButtonMapper& mapper);
void r1ReleaseStep(ButtonMapper& mapper);

// MouseMover thread entry: started once at program start, ends when `quit` is set.
void mouseMover();

}  // namespace vorlap
