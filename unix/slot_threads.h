#pragma once
// The three threads of a running player and the start and close of a slot.

#include <memory>

#include "unix/player_slot.h"

namespace vorlap::keyboard {

// Thread entries, each bound to its slot and to the run it was started for.
void presenceListener(PlayerSlot& slot, std::shared_ptr<SlotRun> run);
void receiveLoop(PlayerSlot& slot, std::shared_ptr<SlotRun> run);
void turboWorker(PlayerSlot& slot, std::shared_ptr<SlotRun> run);

// Starts a run: the presence listener; once its set-up succeeded, the receive loop and the
// turbo worker. Returns true when both sockets were set up. A start that fails after the
// listener came up ends what it started with the slot close. Threads are detached.
bool startSlot(PlayerSlot& slot);

// The slot close: stop request set, the run's open sockets closed (waking its blocked
// threads), the held keys released, the log prefix and " server close.\n" appended.
void closeSlot(PlayerSlot& slot);

}  // namespace vorlap::keyboard
