#pragma once
// TurboWorker: repeats the held face buttons of one player at the turbo counters' rates.

#include <memory>

#include "protocol/turbo_rate.h"
#include "win/link/player_slot.h"

namespace vorlap {

// One player's worker state: the tick, from 0 at each start.
class TurboWorker {
 public:
  explicit TurboWorker(PlayerSlot& slot) : slot_(slot) {}

  // One pass without its closing wait: pulses the held buttons Y, B, X, A that are due at
  // the current tick, then advances the tick. Each pulse pauses 10 ms through the platform.
  void runPass();
  unsigned tick() const { return tick_; }

 private:
  void pulse(int code);

  PlayerSlot& slot_;
  unsigned tick_ = 0;
};

// Thread entry; passes every 50 ms and returns promptly once `run` is stopped.
void turboWorker(PlayerSlot& slot, std::shared_ptr<SlotRun> run);

}  // namespace vorlap
