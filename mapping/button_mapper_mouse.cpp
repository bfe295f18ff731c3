// ButtonMapper's button mouse: continuous motion from the direction pad, grid jumps with R1
// and R2, the R1 centring and the START + A colour capture.

#include "mapping/button_mapper.h"
#include "mapping/mouse_assist.h"
#include "net/pad_packet.h"

namespace vorlap {

namespace {

enum Direction : int {
  kNoDirection,
  kGoRight,
  kGoLeft,
  kGoDown,
  kGoUp,
  kGoDownRight,
  kGoUpRight,
  kGoDownLeft,
  kGoUpLeft,
};

// What each effective direction does. Grid points are fractions of the window, y counted from
// the bottom edge; steps are in screen terms, y growing downwards.
struct DirectionRule {
  int stepX;
  int stepY;
  double r1X, r1Y;
  double r2X, r2Y;
  bool slidesX;
  // Where the slide starts, relative to the point: -50 slides upwards, +50 downwards.
  int slideFrom;
};

constexpr DirectionRule kRules[] = {
    /* none       */ {0, 0, 0.5, 0.5, 0.5, 0.5, true, 0},
    /* right      */ {+1, 0, 0.75, 0.5, 0.625, 0.5, true, -50},
    /* left       */ {-1, 0, 0.25, 0.5, 0.375, 0.5, true, +50},
    /* down       */ {0, +1, 0.5, 0.25, 0.5, 0.375, false, -50},
    /* up         */ {0, -1, 0.5, 0.75, 0.5, 0.625, false, +50},
    /* down-right */ {+1, +1, 0.75, 0.25, 0.625, 0.375, true, -50},
    /* up-right   */ {+1, -1, 0.75, 0.75, 0.625, 0.625, false, +50},
    /* down-left  */ {-1, +1, 0.25, 0.25, 0.375, 0.375, false, -50},
    /* up-left    */ {-1, -1, 0.25, 0.75, 0.375, 0.625, true, +50},
};

// The effective direction of the held directions (Up 1, Down 2, Left 4, Right 8), for the
// continuous motion and for the grid moves; they differ only for Down + Left + Right.
struct Resolution {
  Direction motion;
  Direction grid;
};

constexpr Resolution kResolved[16] = {
    /* none     */ {kNoDirection, kNoDirection},
    /* U        */ {kGoUp, kGoUp},
    /* D        */ {kGoDown, kGoDown},
    /* U D      */ {kGoUp, kGoUp},
    /* L        */ {kGoLeft, kGoLeft},
    /* U L      */ {kGoUpLeft, kGoUpLeft},
    /* D L      */ {kGoDownLeft, kGoDownLeft},
    /* U D L    */ {kGoDownLeft, kGoDownLeft},
    /* R        */ {kGoRight, kGoRight},
    /* U R      */ {kGoUpRight, kGoUpRight},
    /* D R      */ {kGoDownRight, kGoDownRight},
    /* U D R    */ {kGoUpRight, kGoUpRight},
    /* L R      */ {kGoLeft, kGoLeft},
    /* U L R    */ {kGoUpRight, kGoUpRight},
    /* D L R    */ {kGoDownRight, kGoDownLeft},
    /* U D L R  */ {kGoUpRight, kGoUpRight},
};

// Deflections by "speed", compared for equality; any other value deflects as 1 does.
struct Deflection {
  double speed;
  std::uint8_t straight;
  std::uint8_t diagonal;
};

constexpr Deflection kDeflections[] = {{4, 150, 106}, {3, 120, 85}, {2, 85, 60}};
constexpr Deflection kSlowestDeflection = {1, 60, 43};

constexpr int kSlideLength = 50;
constexpr int kSlideStep = 2;

bool isDiagonal(const DirectionRule& rule) {
  return rule.stepX != 0 && rule.stepY != 0;
}

// A grid point of the foreground window, also kept as the target position.
Point16 gridPoint(MouseAssist& assist, double fx, double fy) {
  const WindowRect16 window = assist.readTargetWindow();
  const Point16 point{
      low16(static_cast<long long>(window.left + (window.right - window.left) * fx)),
      low16(static_cast<long long>(window.bottom - (window.bottom - window.top) * fy))};
  assist.setTarget(point);
  return point;
}

// 26 placements from 50 pixels before the point onto it along one coordinate, then one more
// on the point.
void slideTo(Platform& platform, Point16 point, const DirectionRule& rule) {
  const int towards = rule.slideFrom < 0 ? 1 : -1;
  for (int travelled = 0; travelled <= kSlideLength; travelled += kSlideStep) {
    const int offset = rule.slideFrom + towards * travelled;
    if (rule.slidesX) {
      platform.setCursorPosition(point.x + offset, point.y);
    } else {
      platform.setCursorPosition(point.x, point.y + offset);
    }
  }
  platform.setCursorPosition(point.x, point.y);
}

}  // namespace

void ButtonMapper::setDeflections() {
  const double speed = switches_.mouseSpeed.load();
  Deflection chosen = kSlowestDeflection;
  for (const Deflection& row : kDeflections) {
    if (speed == row.speed) {
      chosen = row;
      break;
    }
  }
  straightStep_ = chosen.straight;
  diagonalStep_ = chosen.diagonal;
}

void ButtonMapper::r1GridMove(int direction, bool lclick) {
  const DirectionRule& rule = kRules[direction];
  if (!isDiagonal(rule) && r1DiagonalDone_) {
    return;
  }
  if (!gridMoved_) {
    slideTo(platform_, gridPoint(assist_, rule.r1X, rule.r1Y), rule);
  } else {
    // Later moves step by an eighth of the window from where the pointer is.
    const WindowRect16 window = assist_.readTargetWindow();
    int dx = (window.right - window.left) / (2 * kGridSize);
    int dy = (window.bottom - window.top) / (2 * kGridSize);
    if (dx < 0) {
      dx = 1;
    }
    if (dy < 0) {
      dy = 1;
    }
    const ScreenPoint cursor = platform_.cursorPosition();
    platform_.setCursorPosition(cursor.x + rule.stepX * dx, cursor.y + rule.stepY * dy);
  }
  if (lclick) {
    mouseButton(MouseButton::kLeft, true);
    r1LeftDown_ = true;
  }
  gridMoved_ = true;
  if (isDiagonal(rule)) {
    r1DiagonalDone_ = true;
  }
}

void ButtonMapper::r2GridMove(int direction, bool lclick) {
  const DirectionRule& rule = kRules[direction];
  if (!isDiagonal(rule) && r2DiagonalDone_) {
    return;
  }
  slideTo(platform_, gridPoint(assist_, rule.r2X, rule.r2Y), rule);
  if (lclick) {
    mouseButton(MouseButton::kLeft, true);
    r2LeftDown_ = true;
  }
  gridClickPending_ = true;
  if (isDiagonal(rule)) {
    r2DiagonalDone_ = true;
  }
}

// Like a stick deflected at the strength "speed" chooses.
void ButtonMapper::continuousMotion(int direction) {
  const DirectionRule& rule = kRules[direction];
  std::uint8_t flags = 0;
  if (rule.stepX < 0) {
    flags |= kNegativeX;
  }
  if (rule.stepY > 0) {
    flags |= kNegativeY;
  }
  const int deflection = isDiagonal(rule) ? diagonalStep_ : straightStep_;
  assist_.setUpMotion(flags, rule.stepX != 0 ? deflection : 0, rule.stepY != 0 ? deflection : 0,
                      MotionOwner{player_, SenderId(), false});
}

bool ButtonMapper::buttonMouseBusy() const {
  if (gridMoved_ || gridClickPending_) {
    return true;
  }
  const MotionState motion = assist_.motion();
  return motion.moving && !motion.owner.stick && motion.owner.player == player_;
}

void ButtonMapper::updateButtonMouse() {
  const bool lclick = switches_.udlrLclick.load() == 1;
  setDeflections();

  // With "to mouse" off the directions are keys: the button mouse only ends what it started.
  const int directions = switches_.udlrToMouse.load() != 1
                             ? 0
                             : (held(kUp) ? 1 : 0) | (held(kDown) ? 2 : 0) | (held(kLeft) ? 4 : 0) |
                                   (held(kRight) ? 8 : 0);
  if (directions != 0) {
    const Resolution& resolved = kResolved[directions];
    if (held(kR1)) {
      r1GridMove(resolved.grid, lclick);
    } else if (held(kR2)) {
      r2GridMove(resolved.grid, lclick);
    } else {
      continuousMotion(resolved.motion);
    }
  }

  if (held(kStart) && held(kA) && switches_.padDetectColor.load() == 1) {
    assist_.captureColour();
  }

  if (directions == 0) {
    assist_.setUpMotion(0, 0, 0, MotionOwner{player_, SenderId(), false});
    r1DiagonalDone_ = false;
    r2DiagonalDone_ = false;
    // The left button of a grid drag goes up once the directions and the modifier are let
    // go: the button that went down, whatever "+Lclick" says by now.
    if (!held(kR1)) {
      if (r1LeftDown_) {
        mouseButton(MouseButton::kLeft, false);
      }
      gridMoved_ = false;
      r1LeftDown_ = false;
    }
    if (!held(kR2)) {
      if (r2LeftDown_) {
        mouseButton(MouseButton::kLeft, false);
      }
      gridClickPending_ = false;
      r2LeftDown_ = false;
    }
  }
}

void ButtonMapper::r1ReleaseStep() {
  if (!gridMoved_) {
    const Point16 centre = gridPoint(assist_, 0.5, 0.5);
    platform_.setCursorPosition(centre.x, centre.y);
  }
  updateButtonMouse();
}

}  // namespace vorlap
