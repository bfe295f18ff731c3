#pragma once
// The FLTK side of EventLog: the text goes into the window's text buffer on the GUI thread.
// Other threads queue it and wake the GUI thread with Fl::awake; they never take FLTK's lock,
// which the GUI thread holds in its callbacks while it appends too.
//
// Neither the buffer nor the queue grows without bound: each keeps the newest whole lines
// within kMaxLines and kMaxBytes. Past either limit the oldest lines go, down to seven eighths
// of the limits, so that trimming the front of the buffer is rare. The buffer always holds an
// unbroken tail of the log: when the queue had to drop text, the older text in the buffer is
// dropped with it.

#include <cstddef>
#include <mutex>
#include <string>
#include <thread>

#include "log/event_log.h"

class Fl_Text_Buffer;
class Fl_Text_Display;

namespace vorlap {

class FltkLogSink : public LogSink {
 public:
  static constexpr int kMaxLines = 2000;
  static constexpr std::size_t kMaxBytes = 256 * 1024;

  // Made on the GUI thread, which alone touches the buffer and the display. While `follow`
  // shows `buffer` and its view shows the end of the text before an append, it shows the end
  // after it; a user who scrolled up keeps the place.
  explicit FltkLogSink(Fl_Text_Buffer* buffer, Fl_Text_Display* follow = nullptr);
  void append(const char* text) override;
  // On the GUI thread: the display to keep at the end from now on, for a window built after
  // the log's first lines.
  void follow(Fl_Text_Display* display) { follow_ = display; }
  // Bytes waiting for the GUI thread.
  std::size_t queuedBytes() const;

 private:
  // On the GUI thread: moves the queued text into the buffer.
  void deliver();
  static void delivery_callback(void* sink);
  // On the GUI thread; `replace` drops what the buffer held.
  void put(const char* text, bool replace);
  bool viewShowsEnd() const;
  void trimBuffer();

  Fl_Text_Buffer* buffer_;
  Fl_Text_Display* follow_;
  const std::thread::id guiThread_;
  int bufferLines_;
  mutable std::mutex mutex_;
  std::string queued_;
  int queuedLines_ = 0;
  bool queueDropped_ = false;
  bool wakeUpPosted_ = false;
};

}  // namespace vorlap
