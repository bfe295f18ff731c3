#pragma once
// TurboWorker: repeats the held face buttons of one player at the turbo counters' rates.

#include <memory>

#include "win/link/player_slot.h"

namespace vorlap {

// Thread entry; returns once `run` is stopped.
void turboWorker(PlayerSlot& slot, std::shared_ptr<SlotRun> run);

}  // namespace vorlap
