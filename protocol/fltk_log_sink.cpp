#include "protocol/fltk_log_sink.h"

#include <FL/Fl.H>
#include <FL/Fl_Text_Buffer.H>

#include <utility>

namespace vorlap {

FltkLogSink::FltkLogSink(Fl_Text_Buffer* buffer)
    : buffer_(buffer), guiThread_(std::this_thread::get_id()) {}

void FltkLogSink::append(const char* text) {
  if (std::this_thread::get_id() == guiThread_) {
    // Queued text is older than this one.
    deliver();
    buffer_->append(text);
    return;
  }
  bool post = false;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    queued_ += text;
    post = !wakeUpPosted_;
    wakeUpPosted_ = true;
  }
  // One wake-up per batch. When FLTK's wake-up queue is full the next append posts again.
  if (post && Fl::awake(delivery, this) != 0) {
    std::lock_guard<std::mutex> guard(mutex_);
    wakeUpPosted_ = false;
  }
}

void FltkLogSink::deliver() {
  std::string text;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    text = std::move(queued_);
    queued_.clear();
    wakeUpPosted_ = false;
  }
  if (!text.empty()) {
    buffer_->append(text.c_str());
  }
}

void FltkLogSink::delivery(void* sink) {
  static_cast<FltkLogSink*>(sink)->deliver();
}

}  // namespace vorlap
