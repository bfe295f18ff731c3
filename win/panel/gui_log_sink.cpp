#include "win/panel/gui_log_sink.h"

#include <FL/Fl.H>
#include <FL/Fl_Text_Buffer.H>

#include <utility>

namespace vorlap {

GuiLogSink::GuiLogSink(Fl_Text_Buffer* buffer)
    : buffer_(buffer), guiThread_(std::this_thread::get_id()) {}

void GuiLogSink::append(const char* text) {
  if (std::this_thread::get_id() == guiThread_) {
    deliver();
    buffer_->append(text);
    return;
  }
  bool post = false;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    pending_ += text;
    if (!wakeUpPosted_) {
      wakeUpPosted_ = true;
      post = true;
    }
  }
  // One wake-up per batch keeps FLTK's wake-up queue from filling; if it is full anyway, the
  // next append posts again, and the GUI thread's own appends deliver as well.
  if (post && Fl::awake(delivery_callback, this) != 0) {
    std::lock_guard<std::mutex> guard(mutex_);
    wakeUpPosted_ = false;
  }
}

void GuiLogSink::deliver() {
  std::string text;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    text = std::move(pending_);
    pending_.clear();
    wakeUpPosted_ = false;
  }
  if (!text.empty()) {
    buffer_->append(text.c_str());
  }
}

void GuiLogSink::delivery_callback(void* sink) {
  static_cast<GuiLogSink*>(sink)->deliver();
}

}  // namespace vorlap
