#include "gui/fltk_log_sink.h"

#include <FL/Fl.H>
#include <FL/Fl_Text_Buffer.H>
#include <FL/Fl_Text_Display.H>

#include <algorithm>
#include <cstring>
#include <utility>

namespace vorlap {

namespace {

constexpr int kKeptLines = FltkLogSink::kMaxLines - FltkLogSink::kMaxLines / 8;
constexpr std::size_t kKeptBytes = FltkLogSink::kMaxBytes - FltkLogSink::kMaxBytes / 8;

int newlines(const char* text) {
  const char* end = text + std::strlen(text);
  return static_cast<int>(std::count(text, end, '\n'));
}

// The same trimming rule over a std::string (the queue) and an Fl_Text_Buffer.
struct StringText {
  const std::string& text;
  std::size_t afterLines(int count) const {
    std::size_t at = 0;
    for (int i = 0; i < count; ++i) {
      at = text.find('\n', at) + 1;
    }
    return at;
  }
  bool lineStartsAt(std::size_t at) const { return text[at - 1] == '\n'; }
  std::size_t nextLineStart(std::size_t at) const {
    const std::size_t newline = text.find('\n', at);
    return newline == std::string::npos ? at : newline + 1;
  }
};

struct BufferText {
  Fl_Text_Buffer& buffer;
  std::size_t afterLines(int count) const {
    return static_cast<std::size_t>(buffer.skip_lines(0, count));
  }
  bool lineStartsAt(std::size_t at) const {
    return buffer.byte_at(static_cast<int>(at) - 1) == '\n';
  }
  std::size_t nextLineStart(std::size_t at) const {
    const int end = buffer.line_end(static_cast<int>(at));
    return end == buffer.length() ? at : static_cast<std::size_t>(end) + 1;
  }
};

bool overLimits(int lines, std::size_t bytes) {
  return lines > FltkLogSink::kMaxLines || bytes > FltkLogSink::kMaxBytes;
}

// How much of the front to drop so that what is left is within the kept sizes and starts a
// line. A single line longer than that is cut inside.
template <typename Text>
std::size_t frontCut(const Text& text, int lines, std::size_t bytes) {
  std::size_t cut = lines > kKeptLines ? text.afterLines(lines - kKeptLines) : 0;
  if (bytes > kKeptBytes) {
    std::size_t from = bytes - kKeptBytes;
    if (!text.lineStartsAt(from)) {
      from = text.nextLineStart(from);
    }
    cut = std::max(cut, from);
  }
  return cut;
}

}  // namespace

FltkLogSink::FltkLogSink(Fl_Text_Buffer* buffer, Fl_Text_Display* follow)
    : buffer_(buffer),
      follow_(follow),
      guiThread_(std::this_thread::get_id()),
      bufferLines_(buffer->count_lines(0, buffer->length())) {
  // Nothing edits the log; undo would keep a copy of every trimmed front.
  buffer_->canUndo(0);
}

void FltkLogSink::append(const char* text) {
  if (std::this_thread::get_id() == guiThread_) {
    // Queued text is older than this one.
    deliver();
    put(text, false);
    return;
  }
  bool post = false;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    queued_ += text;
    queuedLines_ += newlines(text);
    if (overLimits(queuedLines_, queued_.size())) {
      const std::size_t cut = frontCut(StringText{queued_}, queuedLines_, queued_.size());
      queuedLines_ -= static_cast<int>(std::count(queued_.begin(), queued_.begin() + cut, '\n'));
      queued_.erase(0, cut);
      queueDropped_ = true;
    }
    post = !wakeUpPosted_;
    wakeUpPosted_ = true;
  }
  // One wake-up per batch. When FLTK's wake-up queue is full the next append posts again.
  if (post && Fl::awake(delivery_callback, this) != 0) {
    std::lock_guard<std::mutex> guard(mutex_);
    wakeUpPosted_ = false;
  }
}

std::size_t FltkLogSink::queuedBytes() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return queued_.size();
}

void FltkLogSink::deliver() {
  std::string text;
  bool dropped = false;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    text = std::move(queued_);
    queued_.clear();
    queuedLines_ = 0;
    dropped = std::exchange(queueDropped_, false);
    wakeUpPosted_ = false;
  }
  if (!text.empty()) {
    // The queue dropped text that followed the buffer's end, so the buffer no longer joins
    // on to what comes next.
    put(text.c_str(), dropped);
  }
}

void FltkLogSink::delivery_callback(void* sink) {
  static_cast<FltkLogSink*>(sink)->deliver();
}

void FltkLogSink::put(const char* text, bool replace) {
  const bool showEnd = viewShowsEnd();
  if (replace) {
    buffer_->text(text);
    bufferLines_ = newlines(text);
  } else {
    buffer_->append(text);
    bufferLines_ += newlines(text);
  }
  trimBuffer();
  if (showEnd) {
    follow_->insert_position(buffer_->length());
    follow_->show_insert_position();
  }
}

bool FltkLogSink::viewShowsEnd() const {
  int x = 0;
  int y = 0;
  return follow_ != nullptr && follow_->buffer() == buffer_ &&
         follow_->position_to_xy(buffer_->length(), &x, &y) != 0;
}

void FltkLogSink::trimBuffer() {
  const auto length = static_cast<std::size_t>(buffer_->length());
  if (!overLimits(bufferLines_, length)) {
    return;
  }
  const int cut = static_cast<int>(frontCut(BufferText{*buffer_}, bufferLines_, length));
  bufferLines_ -= buffer_->count_lines(0, cut);
  buffer_->remove(0, cut);
}

}  // namespace vorlap
