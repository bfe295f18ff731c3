// Relative pointer motion: the set-up from a stick position and the MouseMover that carries
// it out tick by tick.

#include <cmath>
#include <cstdlib>

#include "mapping/mouse_assist.h"
#include "net/pad_packet.h"

namespace vorlap {

namespace {

// The stepped response: magnitudes from this value up are replaced by the level.
struct SteppedLevel {
  long long atLeast;
  long long level;
};

constexpr SteppedLevel kSteppedLevels[] = {
    {121, 160}, {101, 130}, {86, 120}, {71, 110}, {56, 100}, {41, 90},
    {31, 80},   {21, 65},   {11, 50},  {6, 35},   {1, 15},   {0, 0},
};

// The speed table, first matching row from the top. The 4-pixel row starts at 85, not 86.
struct SpeedRow {
  long long atLeast;
  std::int16_t step;
  std::uint8_t divider;
};

constexpr SpeedRow kSpeedTable[] = {
    {166, 20, 1}, {156, 18, 1}, {146, 16, 1}, {136, 14, 1}, {126, 12, 1}, {116, 10, 1}, {106, 8, 1},
    {96, 6, 1},   {85, 4, 1},   {75, 2, 1},   {60, 2, 2},   {45, 2, 5},   {30, 2, 10},  {0, 2, 50},
};

long long steppedLevel(long long magnitude) {
  for (const SteppedLevel& row : kSteppedLevels) {
    if (magnitude >= row.atLeast) {
      return row.level;
    }
  }
  return 0;
}

const SpeedRow& speedRow(long long magnitude) {
  for (const SpeedRow& row : kSpeedTable) {
    if (magnitude >= row.atLeast) {
      return row;
    }
  }
  return kSpeedTable[std::size(kSpeedTable) - 1];
}

long long truncated(long double value) {
  return static_cast<long long>(value);
}

}  // namespace

void MouseAssist::setUpMotion(std::uint8_t flags, int magnitudeX, int magnitudeY,
                              MotionOwner owner) {
  const long long x = (flags & kNegativeX) ? -static_cast<long long>(magnitudeX) : magnitudeX;
  const long long y = (flags & kNegativeY) ? -static_cast<long long>(magnitudeY) : magnitudeY;

  long long magnitude = truncated(std::sqrt(static_cast<long double>(x * x + y * y)));
  if (flags & kSteppedResponse) {
    magnitude = steppedLevel(magnitude);
  }
  const SpeedRow& row = speedRow(magnitude);

  bool started = false;
  {
    std::lock_guard<std::mutex> guard(motionMutex_);
    MotionState& state = motion_;
    state.owner = owner;
    state.stickX = low16(x);
    state.stickY = low16(y);
    state.slopeRatio =
        x != 0 ? static_cast<float>(static_cast<long double>(std::llabs(y)) / std::llabs(x))
               : -1.0f;
    // Moves at the next tick.
    state.moveDivider = row.divider;
    state.tickCounter = row.divider;
    // Positive y moves the pointer up, towards smaller screen y.
    state.stepX = state.stickX < 0 ? low16(-row.step) : row.step;
    state.stepY = state.stickY > 0 ? low16(-row.step) : row.step;
    if (x != 0 || y != 0) {
      if (!state.anchored) {
        state.anchored = true;
        const ScreenPoint cursor = platform_.cursorPosition();
        state.positionX = low16(cursor.x);
        state.positionY = low16(cursor.y);
      }
      started = !state.moving;
      state.moving = true;
    } else {
      state.moving = false;
      state.anchored = false;
    }
  }
  if (started) {
    motionChanged_.notify_all();
  }
}

void MouseAssist::stopMotion() {
  std::lock_guard<std::mutex> guard(motionMutex_);
  motion_.moving = false;
  motion_.anchored = false;
}

void MouseAssist::stopMotionIf(bool (*matches)(const MotionOwner&, int, std::uint16_t), int player,
                               std::uint16_t port) {
  std::lock_guard<std::mutex> guard(motionMutex_);
  if (matches(motion_.owner, player, port)) {
    motion_.moving = false;
    motion_.anchored = false;
  }
}

void MouseAssist::stopMotionOf(int player) {
  stopMotionIf([](const MotionOwner& owner, int p, std::uint16_t) { return owner.player == p; },
               player, 0);
}

void MouseAssist::stopButtonMotionOf(int player) {
  stopMotionIf([](const MotionOwner& owner, int p,
                  std::uint16_t) { return !owner.stick && owner.player == p; },
               player, 0);
}

void MouseAssist::stopStickMotionOf(int player, std::uint16_t senderPort) {
  stopMotionIf(
      [](const MotionOwner& owner, int p, std::uint16_t port) {
        return owner.stick && owner.player == p && owner.senderPort == port;
      },
      player, senderPort);
}

MotionState MouseAssist::motion() const {
  std::lock_guard<std::mutex> guard(motionMutex_);
  return motion_;
}

void MouseAssist::tick() {
  std::lock_guard<std::mutex> guard(motionMutex_);
  MotionState& state = motion_;
  ++state.tickCounter;
  if (state.tickCounter < state.moveDivider) {
    return;
  }
  // The counter restarts before the tick's sleep, so a set-up that lands during the sleep
  // keeps its promise of a move at the next tick.
  state.tickCounter = 0;
  if (!state.moving) {
    return;
  }
  const std::int16_t x0 = state.positionX;
  const std::int16_t y0 = state.positionY;
  std::int16_t x1 = x0;
  std::int16_t y1 = y0;
  // The minor axis is truncated at every move: its fraction is not carried over.
  const long double ratio = state.slopeRatio;
  if (state.slopeRatio == -1.0f) {
    y1 = low16(y0 + state.stepY);
  } else if (state.slopeRatio == 0.0f) {
    x1 = low16(x0 + state.stepX);
  } else if (state.slopeRatio < 1.0f) {
    x1 = low16(x0 + state.stepX);
    y1 = low16(truncated(y0 + ratio * state.stepY));
  } else {
    x1 = low16(truncated(x0 + state.stepX / ratio));
    y1 = low16(y0 + state.stepY);
  }
  state.positionX = x1;
  state.positionY = y1;
  // The deltas in 16 bits as well: when the virtual position wraps round at the 16-bit
  // limit the pointer still moves by one step instead of jumping across the screen.
  platform_.moveRelative(low16(x1 - x0), low16(y1 - y0));
}

void MouseAssist::runMover() {
  std::int64_t deadline = 0;
  while (!quit.load()) {
    bool waited = false;
    {
      std::unique_lock<std::mutex> lock(motionMutex_);
      waited = !motion_.moving;
      motionChanged_.wait(lock, [this] { return motion_.moving || quit.load(); });
    }
    if (quit.load()) {
      return;
    }
    // Ticks follow one another at fixed deadlines, so neither the work of a tick nor a late
    // wake-up slows the pointer. A motion that starts after a wait, or a tick more than a
    // period late (a suspended machine), starts the count again instead of catching up with
    // a burst of moves.
    const std::int64_t now = platform_.steadyClockUs();
    if (waited || now - deadline > kMoverTickUs) {
      deadline = now;
    }
    tick();
    deadline += kMoverTickUs;
    platform_.sleepUntilUs(deadline);
  }
}

}  // namespace vorlap
