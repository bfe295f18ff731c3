#pragma once
// The status log of a test, captured instead of echoed to standard error: appended to by any
// thread, read and waited on by the test.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

#include "log/event_log.h"

namespace vorlap::testing {

// Takes the place of eventLog()'s sink and echo for its life, so it must outlive every
// thread that may log meanwhile. The thread that makes it plays the programs' GUI thread:
// its lines are the user's, never folded.
class CapturedLog : public LogSink {
 public:
  CapturedLog();
  ~CapturedLog() override;
  CapturedLog(const CapturedLog&) = delete;
  CapturedLog& operator=(const CapturedLog&) = delete;

  void append(const char* text) override;
  std::string text() const;
  void clear();
  int count(const std::string& needle) const;
  // Waits until `needle` occurs at least `times` times, flushing eventLog() meanwhile so that
  // a folded line's count need not wait for its second; false after `timeout`.
  bool waitFor(const std::string& needle, int times = 1,
               std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable grown_;
  std::string text_;
};

// How often `needle` occurs in `text`, occurrences not overlapping; a line the log
// coalesced counts as often as its "(repeated N times)" says.
int occurrences(const std::string& text, const std::string& needle);

}  // namespace vorlap::testing
