#pragma once
// The FLTK side of EventLog: the text goes into the window's text buffer on the GUI thread.
// Other threads queue it and wake the GUI thread with Fl::awake; they never take FLTK's lock,
// which the GUI thread holds in its callbacks while it appends too.

#include <mutex>
#include <string>
#include <thread>

#include "protocol/event_log.h"

class Fl_Text_Buffer;

namespace vorlap {

class FltkLogSink : public LogSink {
 public:
  // Made on the GUI thread, which alone touches the buffer.
  explicit FltkLogSink(Fl_Text_Buffer* buffer);
  void append(const char* text) override;

 private:
  // On the GUI thread: moves the queued text into the buffer.
  void deliver();
  static void delivery(void* sink);

  Fl_Text_Buffer* buffer_;
  const std::thread::id guiThread_;
  std::mutex mutex_;
  std::string queued_;
  bool wakeUpPosted_ = false;
};

}  // namespace vorlap
