#pragma once
// MouseAssist: the single record of pointer state shared by both players: the relative
// motion that the MouseMover carries out, the target-window rectangle, the colour capture
// and colour detection. Its member initializers are the start-up defaults.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "mapping/config_files.h"
#include "mapping/switches.h"
#include "net/pad_packet.h"
#include "net/sender_id.h"
#include "platform/platform.h"

namespace vorlap {

// The square that colour detection captures around the cursor.
constexpr int kCaptureSide = 200;
constexpr int kCaptureBytes = kCaptureSide * kCaptureSide * 4;
// Grid moves of the button mouse step by (window size) / (2 x grid size).
constexpr int kGridSize = 4;
// The MouseMover's tick: 64 a second, the default timer of the desktop for which the speed
// tables were made, so that their steps and dividers give the speeds they were made for.
constexpr std::int64_t kMoverTickUs = 15625;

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

// Who set the motion up: a player's direction pad (the button mouse), or a player's stick
// as one sender sent it. Its stop, goodbye or mode switch ends only its own motion.
struct MotionOwner {
  int player = 0;
  SenderId sender;
  bool stick = false;
};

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
  MotionOwner owner;
};

class MouseAssist {
 public:
  MouseAssist(Platform& platform, const Switches& switches, Configuration& configuration);
  MouseAssist(const MouseAssist&) = delete;
  MouseAssist& operator=(const MouseAssist&) = delete;

  const Switches& switches() const { return switches_; }

  // The colour list that colour detection looks for and the colour file the capture appends
  // to, from the next scan or capture on: a profile's, or the constructor's. Any thread;
  // `configuration` must outlive the record.
  void useConfiguration(const Configuration& configuration) {
    configurationInUse_.store(&configuration);
  }

  // The START + A capture: reads the cursor and appends the colour of the pixel under it
  // (0x00BBGGRR) to the colour file the configuration was read from (appendColour).
  void captureColour();

  // Left-button down and up at the cursor.
  void leftButtonDown();
  void leftButtonUp();

  // Motion set-up from sign flags (bit 0: x negative, bit 1: y negative, bit 7: stepped
  // response) and magnitudes. Zero magnitudes stop the motion.
  void setUpMotion(std::uint8_t flags, int magnitudeX, int magnitudeY, MotionOwner owner);
  // Stops the motion and drops the anchor, leaving speed and direction as they are.
  void stopMotion();
  // Stops the motion only when `player` set it up: its stop, close or mode switch.
  void stopMotionOf(int player);
  // Stops the motion only when the direction pad of `player` set it up.
  void stopButtonMotionOf(int player);
  // Stops the motion only when `sender`'s stick set it up for `player`: that sender's
  // release. True when it did.
  bool stopStickMotionOf(int player, const SenderId& sender);
  // Whether `sender`'s stick drives the pointer for `player` now.
  bool stickMotionOf(int player, const SenderId& sender) const;
  MotionState motion() const;

  // One MouseMover tick without its wait: advances the tick counter and, when the motion is
  // due, moves the pointer by one step.
  void tick();
  // The MouseMover loop: ticks every kMoverTickUs while a motion runs, each tick at its
  // deadline on the steady clock, waits without waking while none does, and returns once
  // `quit` is set. A tick that fails (the platform's move throws) stops the motion and is
  // reported to the failure handler; the loop goes on.
  void runMover();
  // Who hears of a failed tick: the player whose motion it was (0 for none) and what failed.
  // Set before the MouseMover starts; without one the failure is only logged.
  void setFailureHandler(std::function<void(int player, const std::string& what)> handler) {
    failureHandler_ = std::move(handler);
  }

  // Absolute placement of the circle pad: a centred stick puts the cursor in the middle of
  // the foreground window, full right on its right edge and full up on its top edge.
  void placeCursor(const AnalogState& stick);
  // Colour detection around the cursor: moves the cursor onto the first pixel that matches a
  // configured colour and, with "+Lclick" on, clicks there at most once per second.
  void detectColour();

  // The target-window rectangle and target position shared by the circle-pad placement and
  // the grid moves. `readTargetWindow` takes the foreground window's rectangle into it and
  // returns it; an unreadable window leaves the previous rectangle.
  WindowRect16 readTargetWindow();
  void setTarget(Point16 target) { target_.store(target); }
  Point16 target() const { return target_.load(); }
  // The desktop's right and bottom edges stand in the target-window rectangle until a
  // foreground window is read; taken from the platform at construction.
  WindowRect16 targetWindow() const { return targetWindow_.load(); }

  // Set by the window close; also wakes a MouseMover that waits for motion. Reads and writes
  // like an atomic bool.
  class QuitFlag {
   public:
    explicit QuitFlag(MouseAssist& owner) : owner_(owner) {}
    void store(bool on);
    bool load() const { return value_.load(); }

   private:
    MouseAssist& owner_;
    std::atomic<bool> value_{false};
  };

  QuitFlag quit{*this};

 private:
  // True when the motion was running and `matches` its owner.
  bool stopMotionIf(bool (*matches)(const MotionOwner& owner, int player, const SenderId& sender),
                    int player, const SenderId& sender);
  bool findColour(const PixelRows& pixels, int firstRow, int endRow, int firstColumn, int endColumn,
                  int& offset);
  void moverFailed(const std::string& what);

  Platform& platform_;
  const Switches& switches_;
  std::atomic<const Configuration*> configurationInUse_;

  mutable std::mutex motionMutex_;
  std::condition_variable motionChanged_;
  MotionState motion_;
  std::function<void(int player, const std::string& what)> failureHandler_;

  std::atomic<WindowRect16> targetWindow_{WindowRect16{0, 0, 0, 0}};
  std::atomic<Point16> target_{Point16{0, 0}};

  // Colour detection: one scan at a time, on the fixed capture buffer where the backend
  // does not keep the pixels itself.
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

// MouseMover thread entry: started once at program start, ends when the quit flag is set.
void mouseMover(MouseAssist& assist);

}  // namespace vorlap
