#pragma once
// The threads of a slot run and the slot close.

#include <memory>

#include "win/link/player_slot.h"

namespace vorlap {

// Thread entries, each bound to its slot and the run it was started for.
void presenceListener(PlayerSlot& slot, std::shared_ptr<SlotRun> run);
void receiveLoop(PlayerSlot& slot, std::shared_ptr<SlotRun> run);

// Starts a run: the presence listener first; once its set-up is done and succeeded, the
// receive loop and the turbo worker. Returns true when both sockets were set up. A start that
// fails on the receive side ends what it started with the slot close. Threads are detached
// and counted by the run. Called on the GUI thread while the slot is stopped: never started,
// closed, or after a start that failed.
bool startSlot(PlayerSlot& slot);

// The slot close: stop request set, open sockets closed (which wakes the blocked threads),
// the log prefix and " server close.\n" appended, the socket layer released.
void closeSlot(PlayerSlot& slot);

}  // namespace vorlap
