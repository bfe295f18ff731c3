#include "log/event_log.h"

#include <cstdio>
#include <cstring>
#include <utility>

namespace vorlap {

EventLog::EventLog(Clock clock) : clock_(std::move(clock)) {}

void EventLog::append(const char* text) {
  if (text == nullptr) {
    return;
  }
  std::lock_guard<std::mutex> guard(mutex_);
  std::string out;
  for (const char* end = std::strchr(text, '\n'); end != nullptr;
       text = end + 1, end = std::strchr(text, '\n')) {
    partial_.append(text, end + 1);
    std::string line = std::move(partial_);
    partial_.clear();
    const std::size_t written = std::exchange(partialWritten_, 0);
    if (written == 0) {
      takeLine(std::move(line), out);
      continue;
    }
    // A flush wrote the start of this line, and the pending count before it.
    out.append(line, written, std::string::npos);
    lastLine_ = std::move(line);
    lastWritten_ = clock_();
  }
  partial_ += text;
  emit(out);
}

void EventLog::takeLine(std::string line, std::string& out) {
  const auto now = clock_();
  if (line == lastLine_) {
    ++repeats_;
    if (now - lastWritten_ >= kSummaryInterval) {
      writePendingCount(out);
    }
    return;
  }
  writePendingCount(out);
  out += line;
  lastLine_ = std::move(line);
  lastWritten_ = now;
}

void EventLog::writePendingCount(std::string& out) {
  if (repeats_ == 0) {
    return;
  }
  if (repeats_ == 1) {
    out += lastLine_;
  } else {
    out.append(lastLine_, 0, lastLine_.size() - 1);
    out += " (repeated " + std::to_string(repeats_) + " times)\n";
  }
  repeats_ = 0;
  lastWritten_ = clock_();
}

void EventLog::flush() {
  std::lock_guard<std::mutex> guard(mutex_);
  std::string out;
  writePendingCount(out);
  out.append(partial_, partialWritten_, std::string::npos);
  partialWritten_ = partial_.size();
  emit(out);
}

void EventLog::emit(const std::string& out) {
  if (out.empty()) {
    return;
  }
  if (echo_) {
    std::fputs(out.c_str(), stderr);
  }
  if (sink_ != nullptr) {
    sink_->append(out.c_str());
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
