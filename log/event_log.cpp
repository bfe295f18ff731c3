#include "log/event_log.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <system_error>
#include <utility>

#include "system/echo.h"
#include "system/thread_name.h"

namespace vorlap {

namespace {

using TimePoint = std::chrono::steady_clock::time_point;

std::size_t linesIn(const std::string& text) {
  return std::max<std::size_t>(
      1, static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')));
}

std::string droppedLine(std::uint64_t count) {
  return "\xE2\x80\xA6 " + withThousands(count) +
         (count == 1 ? " log line dropped\n" : " log lines dropped\n");
}

}  // namespace

std::string withThousands(std::uint64_t value) {
  std::string digits = std::to_string(value);
  for (std::size_t at = digits.size(); at > 3; at -= 3) {
    digits.insert(at - 3, 1, ',');
  }
  return digits;
}

EventLog::EventLog() : EventLog(Options{}) {}

EventLog::EventLog(Options options)
    : clock_(std::move(options.clock)),
      echoDescriptor_(options.echoDescriptor),
      timedCounts_(options.timedCounts) {}

EventLog::~EventLog() {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  if (writer_.joinable()) {
    writer_.join();
  }
}

void EventLog::append(const char* text, Folding folding) {
  if (text == nullptr) {
    return;
  }
  std::lock_guard<std::mutex> guard(mutex_);
  startWriter();
  const bool user = folding == Folding::kNever || std::this_thread::get_id() == userThread_;
  std::string out;
  for (const char* end = std::strchr(text, '\n'); end != nullptr;
       text = end + 1, end = std::strchr(text, '\n')) {
    partial_.append(text, end + 1);
    std::string line = std::move(partial_);
    partial_.clear();
    const std::size_t written = std::exchange(partialWritten_, 0);
    if (written == 0) {
      takeLine(std::move(line), user, out);
    } else {
      completePartialLine(std::move(line), written, out);
    }
  }
  const bool heldBefore = partial_.size() > partialWritten_;
  partial_ += text;
  if (!heldBefore && partial_.size() > partialWritten_) {
    partialSince_ = clock_();
    if (timedCounts_) {
      wake_.notify_one();
    }
  }
  emit(out);
}

void EventLog::takeLine(std::string line, bool user, std::string& out) {
  if (user) {
    writeCounts(false, out);
    out += line;
    return;
  }
  const TimePoint now = clock_();
  const auto found = recentIndex_.find(line);
  if (found == recentIndex_.end()) {
    while (recent_.size() >= kFoldedLines) {
      // Its repeats came before this line.
      FoldedLine& oldest = recent_.back();
      writeCount(oldest, now, out);
      recentIndex_.erase(oldest.text);
      recent_.pop_back();
    }
    out += line;
    recent_.push_front(FoldedLine{std::move(line), 0, now});
    recentIndex_.emplace(recent_.front().text, recent_.begin());
    return;
  }
  const Recent::iterator seen = found->second;
  recent_.splice(recent_.begin(), recent_, seen);
  ++seen->repeats;
  if (now - seen->written >= kSummaryInterval) {
    writeCount(*seen, now, out);
  } else if (seen->repeats == 1 && timedCounts_) {
    // The writer sleeps until the earliest count is due; this one may be earlier.
    wake_.notify_one();
  }
}

// A flush wrote the start of this line: only its rest goes out now. Counts wait for the end of
// the line, so that none lands inside it.
void EventLog::completePartialLine(std::string line, std::size_t written, std::string& out) {
  out.append(line, written, std::string::npos);
  const TimePoint now = clock_();
  const auto found = recentIndex_.find(line);
  if (found != recentIndex_.end()) {
    found->second->written = now;
    return;
  }
  if (recent_.size() == kFoldedLines) {
    // Only a line that has no count pending goes: none may be written inside this line.
    for (auto oldest = recent_.rbegin(); oldest != recent_.rend(); ++oldest) {
      if (oldest->repeats == 0) {
        recentIndex_.erase(oldest->text);
        recent_.erase(std::next(oldest).base());
        break;
      }
    }
  }
  recent_.push_front(FoldedLine{std::move(line), 0, now});
  recentIndex_.emplace(recent_.front().text, recent_.begin());
}

void EventLog::writeCount(FoldedLine& line, TimePoint now, std::string& out) {
  if (line.repeats == 0) {
    return;
  }
  if (line.repeats == 1) {
    out += line.text;
  } else {
    out.append(line.text, 0, line.text.size() - 1);
    out += " (repeated " + std::to_string(line.repeats) + " times)\n";
  }
  line.repeats = 0;
  line.written = now;
}

// Oldest first. Only between lines: never after the start of a line that a flush wrote.
void EventLog::writeCounts(bool dueOnly, std::string& out) {
  if (partialWritten_ > 0) {
    return;
  }
  const TimePoint now = clock_();
  for (auto line = recent_.rbegin(); line != recent_.rend(); ++line) {
    if (!dueOnly || now - line->written >= kSummaryInterval) {
      writeCount(*line, now, out);
    }
  }
}

void EventLog::writePartial(std::string& out) {
  out.append(partial_, partialWritten_, std::string::npos);
  partialWritten_ = partial_.size();
}

std::optional<TimePoint> EventLog::nextDue() const {
  std::optional<TimePoint> due;
  const auto earlier = [&due](TimePoint at) {
    if (!due || at < *due) {
      due = at;
    }
  };
  if (partialWritten_ == 0) {
    for (const FoldedLine& line : recent_) {
      if (line.repeats > 0) {
        earlier(line.written + kSummaryInterval);
      }
    }
  }
  if (partial_.size() > partialWritten_) {
    earlier(partialSince_ + kSummaryInterval);
  }
  return due;
}

void EventLog::flush() {
  std::lock_guard<std::mutex> guard(mutex_);
  std::string out;
  writeCounts(false, out);
  writePartial(out);
  emit(out);
}

void EventLog::emit(const std::string& out) {
  if (out.empty()) {
    return;
  }
  if (echo_) {
    const std::size_t lines = linesIn(out);
    const bool writerIdle = queued_.empty() && dropped_ == 0 && !writing_;
    // Once lines were dropped, later ones wait for the writer to take the queue, so that the
    // count of the gap comes right after the lines before it.
    if (dropped_ > 0 || queuedLines_ + lines > kQueuedLines ||
        queued_.size() + out.size() > kQueuedBytes) {
      dropped_ += lines;
    } else {
      queued_ += out;
      queuedLines_ += lines;
    }
    if (writerIdle) {
      wake_.notify_one();
    }
  }
  if (sink_ != nullptr) {
    sink_->append(out.c_str());
  }
}

// Started by the first append, so a log that is never used costs no thread. Without a thread
// (the system refused one) nothing reaches standard error: the queue fills, and the rest is
// counted as dropped. The window's log says so.
void EventLog::startWriter() {
  if (writerStarted_ || (!echo_ && !timedCounts_)) {
    return;
  }
  writerStarted_ = true;
  try {
    writer_ = std::thread(&EventLog::writerLoop, this);
  } catch (const std::system_error& e) {
    emit(std::string("log: no thread for its echo on standard error (") + e.what() +
         "): its lines reach the window only\n");
  }
}

void EventLog::writerLoop() {
  nameThisThread("log writer");
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    if (!queued_.empty() || dropped_ > 0) {
      const std::string batch = std::move(queued_);
      queued_.clear();
      queuedLines_ = 0;
      const std::uint64_t dropped = std::exchange(dropped_, 0);
      writing_ = true;
      lock.unlock();
      writeAll(echoDescriptor_, batch);
      if (dropped > 0) {
        writeAll(echoDescriptor_, droppedLine(dropped));
      }
      lock.lock();
      writing_ = false;
      drained_.notify_all();
      continue;
    }
    if (stop_) {
      return;
    }
    const std::optional<TimePoint> due = timedCounts_ ? nextDue() : std::nullopt;
    if (!due) {
      // Nothing to do until an append: no wake-up while the program is idle.
      wake_.wait(lock);
      continue;
    }
    const TimePoint now = clock_();
    if (now < *due) {
      wake_.wait_for(lock, *due - now);
      continue;
    }
    std::string out;
    writeCounts(true, out);
    if (partial_.size() > partialWritten_ && now - partialSince_ >= kSummaryInterval) {
      writePartial(out);
    }
    emit(out);
  }
}

bool EventLog::drain(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  return drained_.wait_for(lock, timeout, [this] {
    return (queued_.empty() && dropped_ == 0 && !writing_) || !writer_.joinable();
  });
}

void EventLog::setSink(LogSink* sink) {
  std::lock_guard<std::mutex> guard(mutex_);
  sink_ = sink;
}

void EventLog::setEchoToStderr(bool on) {
  std::lock_guard<std::mutex> guard(mutex_);
  echo_ = on;
}

void EventLog::setUserThread(std::thread::id thread) {
  std::lock_guard<std::mutex> guard(mutex_);
  userThread_ = thread;
}

EventLog& eventLog() {
  // Never destroyed: worker threads may still append while the process exits.
  static EventLog& log = *new EventLog;
  return log;
}

void flushLogBeforeExit() {
  eventLog().flush();
  eventLog().drain(kExitDrainWait);
}

}  // namespace vorlap
