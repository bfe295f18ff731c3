#pragma once
// The FLTK side of EventLog: appends go into the window's text buffer under FLTK's global
// lock, followed by a wake-up of the GUI thread.

#include "protocol/event_log.h"

class Fl_Text_Buffer;

namespace vorlap {

class FltkLogSink : public LogSink {
 public:
  explicit FltkLogSink(Fl_Text_Buffer* buffer) : buffer_(buffer) {}
  void append(const char* text) override;

 private:
  Fl_Text_Buffer* buffer_;
};

}  // namespace vorlap
