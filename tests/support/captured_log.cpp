/*
 * Captures the event log in a string that tests search and wait on. Logging threads append under a
 * mutex and wake the waiters; the test's readers take the same mutex. Counting undoes the log's
 * folding of repeated lines, so a test sees the same number whether or not lines were folded.
 */
#include "tests/support/captured_log.h"

#include <cstdio>
#include <string>
#include <thread>

namespace vorlap::testing {

CapturedLog::CapturedLog() {
  eventLog().setEchoToStderr(false);
  eventLog().setSink(this);
  eventLog().setUserThread(std::this_thread::get_id());
}

CapturedLog::~CapturedLog() {
  eventLog().setUserThread(std::thread::id());
  eventLog().setSink(nullptr);
  eventLog().setEchoToStderr(true);
}

void CapturedLog::append(const char* text) {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    text_ += text;
  }
  grown_.notify_all();
}

std::string CapturedLog::text() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return text_;
}

void CapturedLog::clear() {
  std::lock_guard<std::mutex> guard(mutex_);
  text_.clear();
}

int CapturedLog::count(const std::string& needle) const {
  std::lock_guard<std::mutex> guard(mutex_);
  return occurrences(text_, needle);
}

bool CapturedLog::waitFor(const std::string& needle, int times,
                          std::chrono::milliseconds timeout) const {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // Reads text_ without locking, so it may run just while the lock below is held; wait_for holds
  // it too when it checks.
  const auto seen = [&] { return occurrences(text_, needle) >= times; };
  std::unique_lock<std::mutex> lock(mutex_);
  while (!seen()) {
    if (std::chrono::steady_clock::now() >= deadline) {
      return false;
    }
    // The log holds a repeated line back as a count until its second is up, or a flush.
    // The flush appends here, so the lock must be free.
    lock.unlock();
    eventLog().flush();
    lock.lock();
    // The short wait brings the loop back to flush again, even if nothing was appended.
    grown_.wait_for(lock, std::chrono::milliseconds(10), seen);
  }
  return true;
}

int occurrences(const std::string& text, const std::string& needle) {
  const auto within = [&](const std::string& line) {
    int found = 0;
    for (std::size_t at = line.find(needle); at != std::string::npos;
         at = line.find(needle, at + needle.size())) {
      ++found;
    }
    return found;
  };
  // A needle that goes on past a line break could not match within one line, so it is sought in
  // the whole text, where summaries are not expanded.
  const std::size_t newline = needle.find('\n');
  if (newline != std::string::npos && newline + 1 < needle.size()) {
    return within(text);
  }
  int found = 0;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    // The line keeps its newline, so a needle ending in one still matches.
    const std::size_t length = end == std::string::npos ? std::string::npos : end - start + 1;
    std::string line = text.substr(start, length);
    // A coalesced line stands for as many lines as its summary says.
    const std::size_t summary = line.rfind(" (repeated ");
    int times = 0;
    if (summary != std::string::npos &&
        std::sscanf(line.c_str() + summary, " (repeated %d times)", &times) == 1 && times > 0) {
      std::string repeated = line;
      // Cuts the summary but keeps the newline: "a b (repeated 3 times)\n" becomes "a b\n", and
      // the needle "a b" then counts 3 * 1 = 3.
      repeated.erase(summary, line.size() - summary - (line.back() == '\n' ? 1 : 0));
      const int inRepeated = within(repeated);
      // A needle in the summary itself, " (repeated " say, is found once.
      found += inRepeated > 0 ? times * inRepeated : within(line);
    } else {
      found += within(line);
    }
    if (end == std::string::npos) {
      break;
    }
    start = end + 1;
  }
  return found;
}

}  // namespace vorlap::testing
