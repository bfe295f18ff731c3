#include "protocol/event_log.h"

#include <cstdio>

namespace vorlap {

void EventLog::append(const char* text) {
  std::lock_guard<std::mutex> guard(mutex_);
  if (echo_) {
    std::fputs(text, stderr);
  }
  if (sink_ != nullptr) {
    sink_->append(text);
  }
}

void EventLog::setSink(LogSink* sink) {
  std::lock_guard<std::mutex> guard(mutex_);
  sink_ = sink;
}

void EventLog::setEchoToStderr(bool on) {
  std::lock_guard<std::mutex> guard(mutex_);
  echo_ = on;
}

EventLog& eventLog() {
  // Never destroyed: worker threads may still append while the process exits.
  static EventLog& log = *new EventLog;
  return log;
}

}  // namespace vorlap
