#pragma once
// EventLog: the status text of the main window, appended at its end by any thread. Each text
// also goes to standard error, so a user who started the program from a terminal sees the
// status lines there too.
//
// Appended texts are assembled into lines; a line ends with "\n", and an append may hold
// several lines or part of one. A client can send millions of identical datagrams, so
// identical lines in a row are coalesced:
// - the line is written once; its repeats are counted;
// - while it repeats, at most one summary a second: the line's text followed by
//   " (repeated N times)", N counting the repeats since the line or the last summary;
// - a different line, or flush(), first writes the pending count; a count of one is written
//   as the line itself, which reads better and says the same.
// A partial line is held back until its line completes, or until flush(), which writes it as
// it stands (its completion then follows as it arrives). Nothing is lost or reordered: the
// output is the appended text with repeats replaced by their summaries. Standard error and
// the sink get the same output.

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

namespace vorlap {

// Where the output ends up besides standard error: the FLTK buffer in the programs, a
// capturing sink in tests. Called under the log's own lock, one text at a time; so a sink
// never waits for a lock that the GUI thread may hold while it appends (FLTK's lock, held
// in every callback), or a worker's append and the GUI thread's would deadlock.
class LogSink {
 public:
  virtual ~LogSink() = default;
  virtual void append(const char* text) = 0;
};

class EventLog {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  static constexpr std::chrono::seconds kSummaryInterval{1};

  explicit EventLog(Clock clock = std::chrono::steady_clock::now);
  void append(const char* text);
  // Writes a pending repeat count and a held-back partial line now. The programs call it
  // from a GUI timer, so that the count of a flood that stopped is shown.
  void flush();
  // The sink is installed at start-up before any worker thread runs; nullptr detaches it.
  void setSink(LogSink* sink);
  void setEchoToStderr(bool on);

 private:
  // Called with the log's lock held; each adds what it writes to `out`.
  void takeLine(std::string line, std::string& out);
  void writePendingCount(std::string& out);
  void emit(const std::string& out);

  Clock clock_;
  std::mutex mutex_;
  LogSink* sink_ = nullptr;
  bool echo_ = true;
  // Text of the line being assembled; its first `partialWritten_` bytes were written out by
  // a flush.
  std::string partial_;
  std::size_t partialWritten_ = 0;
  // The latest complete line, with its "\n", and its repeats not yet written.
  std::string lastLine_;
  std::uint64_t repeats_ = 0;
  std::chrono::steady_clock::time_point lastWritten_{};
};

// The program's one log.
EventLog& eventLog();

}  // namespace vorlap
