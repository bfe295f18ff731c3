#include "tests/support/captured_log.h"

namespace vorlap::testing {

CapturedLog::CapturedLog() {
  eventLog().setEchoToStderr(false);
  eventLog().setSink(this);
}

CapturedLog::~CapturedLog() {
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
  std::unique_lock<std::mutex> lock(mutex_);
  return grown_.wait_for(lock, timeout, [&] { return occurrences(text_, needle) >= times; });
}

int occurrences(const std::string& text, const std::string& needle) {
  int found = 0;
  for (std::size_t at = text.find(needle); at != std::string::npos;
       at = text.find(needle, at + needle.size())) {
    ++found;
  }
  return found;
}

}  // namespace vorlap::testing
