#include "gui/wake_up.h"

#include <FL/Fl.H>

#include <utility>

namespace vorlap {

WakeUp::WakeUp(std::function<void()> work) : work_(std::move(work)) {}

void WakeUp::post() {
  if (!posted_.exchange(true) && Fl::awake(callback, this) != 0) {
    posted_.store(false);
  }
}

void WakeUp::callback(void* wakeUp) {
  auto* self = static_cast<WakeUp*>(wakeUp);
  // Before the work: an ask that comes while it runs needs a wake-up of its own.
  self->posted_.store(false);
  self->work_();
}

}  // namespace vorlap
