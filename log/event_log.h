#pragma once
// EventLog: the status text of the main window, appended at its end by any thread. Each text
// also goes to standard error, so a user who started the program from a terminal sees the
// status lines there too.
//
// Appended texts are assembled into lines; a line ends with "\n", and an append may hold
// several lines or part of one. A client can send millions of datagrams, and two players or
// two kinds of lines may take turns, so each line is folded on its own: the log keeps the
// kFoldedLines lines seen last, and
// - a line is written when none of those equals it;
// - its repeats are counted, and while they go on at most one summary a second is written:
//   the line's text followed by " (repeated N times)", N counting the repeats since the line
//   or its last summary; a count of one is written as the line itself, which reads better and
//   says the same;
// - a count that stops growing is written once its second is up, by the log's own thread,
//   which sleeps while no count is pending; flush() writes every pending count at once.
// Lines of the user's own actions are written as they come, after the pending counts: a user
// cannot flood, and a repeated block such as the about text, or the address lines of two
// starts, must stay whole and in place. They are the lines of the user thread (see
// setUserThread), and lines appended with Folding::kNever by the threads an action starts.
// A partial line is held back until its line completes, or until a flush, which writes it as
// it stands (its completion then follows as it arrives).
//
// Standard error must never hold up a thread that appends: a terminal paused with Ctrl-S, a
// pipe into a pager left alone or a stuck journal would otherwise stop the receive loops.
// So an append only queues the text for standard error, and one writer thread writes it. The
// queue keeps kQueuedLines lines and kQueuedBytes bytes at most; what does not fit is dropped
// and counted, and once the writer has caught up it writes "… N log lines dropped" (N with
// thousands separators). The sink gets every line all the same.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>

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

enum class Folding {
  // A line that traffic can repeat without end.
  kRepeats,
  // A line of the user's own action, made on another thread (a start's set-up lines).
  kNever,
};

class EventLog {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  static constexpr std::chrono::seconds kSummaryInterval{1};
  static constexpr std::size_t kFoldedLines = 64;
  static constexpr std::size_t kQueuedLines = 1024;
  static constexpr std::size_t kQueuedBytes = 128 * 1024;

  struct Options {
    Clock clock = std::chrono::steady_clock::now;
    // Where the echo is written (standard error, or a test's pipe).
    int echoDescriptor = 2;
    // Whether the log's thread writes a count once it is due. A log on a test's clock leaves
    // that to its flush() calls.
    bool timedCounts = true;
  };

  EventLog();
  explicit EventLog(Options options);
  // Ends the writer thread once it has written what was queued.
  ~EventLog();
  EventLog(const EventLog&) = delete;
  EventLog& operator=(const EventLog&) = delete;

  void append(const char* text, Folding folding = Folding::kRepeats);
  // Writes every pending repeat count and a held-back partial line now.
  void flush();
  // Waits until everything queued for standard error has been written; false when `timeout`
  // passed first (standard error is stuck).
  bool drain(std::chrono::milliseconds timeout);
  // The sink is installed at start-up before any worker thread runs; nullptr detaches it.
  void setSink(LogSink* sink);
  void setEchoToStderr(bool on);
  // The thread of the user's actions (the GUI thread), whose lines are never folded.
  void setUserThread(std::thread::id thread);

 private:
  struct FoldedLine {
    std::string text;  // with its "\n"
    std::uint64_t repeats = 0;
    std::chrono::steady_clock::time_point written;
  };
  using Recent = std::list<FoldedLine>;

  // Called with the lock held; each adds what it writes to `out`.
  void takeLine(std::string line, bool user, std::string& out);
  void completePartialLine(std::string line, std::size_t written, std::string& out);
  void writeCount(FoldedLine& line, std::chrono::steady_clock::time_point now, std::string& out);
  void writeCounts(bool dueOnly, std::string& out);
  void writePartial(std::string& out);
  std::optional<std::chrono::steady_clock::time_point> nextDue() const;
  void emit(const std::string& out);
  void startWriter();
  void writerLoop();

  const Clock clock_;
  const int echoDescriptor_;
  const bool timedCounts_;
  std::mutex mutex_;
  LogSink* sink_ = nullptr;
  bool echo_ = true;
  std::thread::id userThread_;
  // Text of the line being assembled; its first `partialWritten_` bytes were written out by
  // a flush. `partialSince_`: when the part not yet written began.
  std::string partial_;
  std::size_t partialWritten_ = 0;
  std::chrono::steady_clock::time_point partialSince_;
  // The lines seen last, the latest first, with their counts not yet written.
  Recent recent_;
  std::unordered_map<std::string_view, Recent::iterator> recentIndex_;

  // What waits for standard error, and what did not fit.
  std::string queued_;
  std::size_t queuedLines_ = 0;
  std::uint64_t dropped_ = 0;
  bool writing_ = false;
  bool stop_ = false;
  bool writerStarted_ = false;
  std::condition_variable wake_;
  std::condition_variable drained_;
  std::thread writer_;
};

// "1,204": a count with its thousands separated by commas.
std::string withThousands(std::uint64_t value);

// The program's one log.
EventLog& eventLog();

// Before the process ends: the program's log flushed, and standard error given a moment to
// take what waits for it, no longer, so that a stuck reader cannot hold up the exit.
constexpr std::chrono::milliseconds kExitDrainWait{500};
void flushLogBeforeExit();

}  // namespace vorlap
