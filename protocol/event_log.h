#pragma once
// EventLog: the status text of the main window, appended at its end by any thread and never
// trimmed. Each text also goes to standard error, so a user who started the program from a
// terminal sees the status lines there too.

#include <mutex>

namespace vorlap {

// Where appended text ends up besides standard error: the FLTK buffer in the programs, a
// capturing sink in tests. Called under the log's own lock, one append at a time; so a sink
// never waits for a lock that the GUI thread may hold while it appends (FLTK's lock, held
// in every callback), or a worker's append and the GUI thread's would deadlock.
class LogSink {
 public:
  virtual ~LogSink() = default;
  virtual void append(const char* text) = 0;
};

class EventLog {
 public:
  void append(const char* text);
  // The sink is installed at start-up before any worker thread runs; nullptr detaches it.
  void setSink(LogSink* sink);
  void setEchoToStderr(bool on);

 private:
  std::mutex mutex_;
  LogSink* sink_ = nullptr;
  bool echo_ = true;
};

// The program's one log.
EventLog& eventLog();

}  // namespace vorlap
