#include "win/link/slot_threads.h"

namespace vorlap {

void presenceListener(PlayerSlot&, std::shared_ptr<SlotRun>) {}
void receiveLoop(PlayerSlot&, std::shared_ptr<SlotRun>) {}
bool startSlot(PlayerSlot&) {
  return false;
}
void closeSlot(PlayerSlot&) {}

}  // namespace vorlap
