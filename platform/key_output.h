#pragma once
// KeyOutput: where a player's key events go. VorlapDeb sends X events, VorlapMac posts
// Quartz events, tests record the calls.

namespace vorlap::keyboard {

class KeyOutput {
 public:
  virtual ~KeyOutput() = default;
  // One key-press or key-release event for logical button 0 to 13; other values are
  // ignored. The slot calls these with its lock held, so never from two threads at once.
  virtual void keyDown(int button) = 0;
  virtual void keyUp(int button) = 0;
  // Returns once the desktop has taken every key event sent so far, which the events
  // themselves never wait for: for the player's stop, after which the process may end.
  virtual void finishOutput() {}
};

}  // namespace vorlap::keyboard
