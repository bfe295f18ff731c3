#pragma once
// EventLog's sink in the main window: worker threads hand their text to the GUI thread, which
// alone writes the log buffer. A worker never waits for FLTK's lock, which the GUI thread holds
// while it runs a control action and may itself wait on a worker (the start action waits for
// the slot's set-up) or append to the log (the slot close): taking FLTK's lock under the log's
// lock would deadlock against that.

#include <mutex>
#include <string>
#include <thread>

#include "protocol/event_log.h"

class Fl_Text_Buffer;

namespace vorlap {

class GuiLogSink : public LogSink {
 public:
  // Constructed on the GUI thread, after Fl::lock() has set up FLTK's wake-ups.
  explicit GuiLogSink(Fl_Text_Buffer* buffer);

  // On the GUI thread the text goes into the buffer at once, after any text handed over
  // earlier; on any other thread it waits for the GUI thread's next wake-up.
  void append(const char* text) override;

  // GUI thread: moves the handed-over text into the buffer.
  void deliver();

 private:
  static void delivery_callback(void* sink);

  Fl_Text_Buffer* buffer_;
  std::thread::id guiThread_;
  std::mutex mutex_;
  std::string pending_;
  bool wakeUpPosted_ = false;
};

}  // namespace vorlap
