#include "win/mapping/turbo_worker.h"

#include "win/mapping/switches.h"

namespace vorlap {

namespace {

constexpr int kPassPauseMs = 50;
constexpr int kPulsePauseMs = 10;

// The counters of Y, B, X, A, in the order the buttons take their turns.
double turboCounter(int code) {
  const Switches& s = switches();
  switch (code) {
    case kY:
      return s.turboY.load();
    case kB:
      return s.turboB.load();
    case kX:
      return s.turboX.load();
    default:
      return s.turboA.load();
  }
}

}  // namespace

void TurboWorker::runPass() {
  for (int code = kY; code <= kA; ++code) {
    const double counter = turboCounter(code);
    if (counter > 0 && slot_.turboHeld[code - kY].load() == 1 && turboPulseDue(counter, tick_)) {
      pulse(code);
    }
  }
  tick_ = (tick_ + 1) % kTurboTicks;
}

// A fresh press each time: the first pulse of a hold first undoes the dispatch's own press.
// Each call takes the mapper's lock on its own, never across the pause.
void TurboWorker::pulse(int code) {
  const std::uint16_t port = slot_.senderPort.load();
  ButtonMapper& mapper = slot_.mapper;
  if (slot_.turboArmed[code - kY].exchange(0) == 1) {
    mapper.release(code, port, 0);
  }
  mapper.press(code, port, 0);
  platform().sleepMs(kPulsePauseMs);
  mapper.release(code, port, 0);
}

void turboWorker(PlayerSlot& slot, std::shared_ptr<SlotRun> run) {
  TurboWorker worker(slot);
  while (!run->stopRequested()) {
    worker.runPass();
    run->sleepUnlessStopped(kPassPauseMs);
  }
}

}  // namespace vorlap
