#include "gui/fltk_log_sink.h"

#include <gtest/gtest.h>

// After gtest: FLTK pulls in Xlib, whose macros (None among them) would break its headers.
#include <FL/Fl.H>
#include <FL/Fl_Text_Buffer.H>
#include <FL/Fl_Text_Display.H>
#include <FL/Fl_Window.H>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace vorlap {
namespace {

std::string contents(Fl_Text_Buffer& buffer) {
  char* text = buffer.text();
  const std::string all(text);
  std::free(text);
  return all;
}

int lineCount(const std::string& text) {
  return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

std::string numbered(int i, std::size_t width) {
  std::string line = "line " + std::to_string(i) + " ";
  line.resize(std::max(line.size(), width - 1), '.');
  return line + "\n";
}

// Runs the event loop until `done` or a generous deadline.
template <typename Done>
bool pumpUntil(Done done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) {
      return false;
    }
    Fl::wait(0.001);
  }
  return true;
}

class FltkLogSinkTest : public ::testing::Test {
 protected:
  // As in the programs: the GUI thread holds FLTK's lock except while it waits for events.
  void SetUp() override { Fl::lock(); }
  void TearDown() override { Fl::unlock(); }
};

// Appends from worker threads and from the GUI thread's callbacks go on at once.
TEST_F(FltkLogSinkTest, WorkerAndGuiAppendsReachTheBufferWholeWithoutDeadlock) {
  Fl_Text_Buffer buffer(0, 1024);
  FltkLogSink sink(&buffer);
  EventLog log;
  log.setEchoToStderr(false);
  log.setSink(&sink);

  constexpr int kThreads = 4;
  constexpr int kAppends = 200;
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t) {
    writers.emplace_back([&log, t] {
      for (int i = 0; i < kAppends; ++i) {
        log.append((std::to_string(t) + " line " + std::to_string(i) + "\n").c_str());
      }
    });
  }
  int guiAppends = 0;
  const bool arrived = pumpUntil([&] {
    if (guiAppends < kAppends) {
      log.append(("9 line " + std::to_string(guiAppends++) + "\n").c_str());
    }
    return lineCount(contents(buffer)) >= (kThreads + 1) * kAppends;
  });
  for (std::thread& writer : writers) {
    writer.join();
  }
  log.setSink(nullptr);
  ASSERT_TRUE(arrived) << contents(buffer).size();

  std::vector<int> next(10, 0);
  const std::string all = contents(buffer);
  for (std::size_t at = 0; at < all.size();) {
    const std::size_t end = all.find('\n', at);
    ASSERT_NE(end, std::string::npos);
    const std::string line = all.substr(at, end - at);
    const int source = line[0] - '0';
    ASSERT_EQ(line, std::to_string(source) + " line " + std::to_string(next[source]));
    ++next[source];
    at = end + 1;
  }
  EXPECT_EQ(next,
            (std::vector<int>{kAppends, kAppends, kAppends, kAppends, 0, 0, 0, 0, 0, kAppends}));
}

struct LimitCase {
  const char* name;
  std::size_t lineWidth;
  int lines;
};

class FltkLogSinkLimits : public FltkLogSinkTest, public ::testing::WithParamInterface<LimitCase> {
 protected:
  // The kept text must be the newest whole lines of `all`, within the limits, and not much
  // less than they allow.
  static void expectNewestWithinLimits(const std::string& kept, const std::string& all) {
    EXPECT_LE(kept.size(), FltkLogSink::kMaxBytes);
    EXPECT_LE(lineCount(kept), FltkLogSink::kMaxLines);
    ASSERT_GE(all.size(), kept.size());
    EXPECT_EQ(all.compare(all.size() - kept.size(), kept.size(), kept), 0) << "not the newest";
    EXPECT_EQ(kept.rfind("line ", 0), 0u) << "starts inside a line";
    const std::size_t width = kept.find('\n') + 1;
    const bool bytesRuled = FltkLogSink::kMaxBytes / width < FltkLogSink::kMaxLines;
    if (bytesRuled) {
      EXPECT_GE(kept.size() + width, FltkLogSink::kMaxBytes * 7 / 8);
    } else {
      EXPECT_GE(lineCount(kept), FltkLogSink::kMaxLines * 7 / 8);
    }
  }
};

TEST_P(FltkLogSinkLimits, TheBufferKeepsTheNewestWholeLines) {
  Fl_Text_Buffer buffer(0, 1024);
  FltkLogSink sink(&buffer);
  std::string all;
  for (int i = 0; i < GetParam().lines; ++i) {
    const std::string line = numbered(i, GetParam().lineWidth);
    all += line;
    sink.append(line.c_str());
    ASSERT_LE(static_cast<std::size_t>(buffer.length()), FltkLogSink::kMaxBytes) << i;
  }
  expectNewestWithinLimits(contents(buffer), all);
}

// A worker that floods the log while the GUI thread is busy: the queue keeps only the newest
// text, and what the buffer held before is dropped with what the queue dropped, so that the
// buffer still shows one unbroken tail of the log.
TEST_P(FltkLogSinkLimits, TheQueueOfAWorkerKeepsTheNewestWholeLines) {
  Fl_Text_Buffer buffer(0, 1024);
  FltkLogSink sink(&buffer);
  sink.append("older line, before the flood\n");
  std::string all;
  std::size_t largestQueue = 0;
  std::thread worker([&] {
    for (int i = 0; i < GetParam().lines; ++i) {
      const std::string line = numbered(i, GetParam().lineWidth);
      all += line;
      sink.append(line.c_str());
      largestQueue = std::max(largestQueue, sink.queuedBytes());
    }
  });
  worker.join();
  EXPECT_LE(largestQueue, FltkLogSink::kMaxBytes);
  ASSERT_TRUE(pumpUntil([&] { return sink.queuedBytes() == 0 && buffer.length() > 0; }));
  const std::string kept = contents(buffer);
  expectNewestWithinLimits(kept, all);
  EXPECT_EQ(kept.find("older line"), std::string::npos);
  // And the buffer goes on keeping to its limits.
  for (int i = GetParam().lines; i < GetParam().lines + FltkLogSink::kMaxLines; ++i) {
    const std::string line = numbered(i, GetParam().lineWidth);
    all += line;
    sink.append(line.c_str());
  }
  expectNewestWithinLimits(contents(buffer), all);
}

INSTANTIATE_TEST_SUITE_P(Cases, FltkLogSinkLimits,
                         ::testing::Values(LimitCase{"ShortLinesHitTheLineLimit", 24, 9000},
                                           LimitCase{"LongLinesHitTheByteLimit", 1000, 1000},
                                           LimitCase{"BothLimitsAtOnce", 131, 6000}),
                         [](const ::testing::TestParamInfo<LimitCase>& info) {
                           return info.param.name;
                         });

// Within the limits a worker's lines all arrive, after the buffer's own.
TEST_F(FltkLogSinkTest, WorkerLinesWithinTheLimitsJoinOnToTheBuffer) {
  Fl_Text_Buffer buffer(0, 1024);
  FltkLogSink sink(&buffer);
  sink.append("older line\n");
  std::thread worker([&] {
    for (int i = 0; i < 100; ++i) {
      sink.append(numbered(i, 20).c_str());
    }
  });
  worker.join();
  ASSERT_TRUE(pumpUntil([&] { return sink.queuedBytes() == 0; }));
  std::string expected = "older line\n";
  for (int i = 0; i < 100; ++i) {
    expected += numbered(i, 20);
  }
  EXPECT_EQ(contents(buffer), expected);
}

// What a worker queued is older than what the GUI thread appends next.
TEST_F(FltkLogSinkTest, QueuedLinesGoBeforeTheGuiThreadsNextLine) {
  Fl_Text_Buffer buffer(0, 1024);
  FltkLogSink sink(&buffer);
  std::thread worker([&] { sink.append("2001 accept connection from 10.0.0.2\n"); });
  worker.join();
  sink.append("2001 server close.\n");
  EXPECT_EQ(contents(buffer), "2001 accept connection from 10.0.0.2\n2001 server close.\n");
}

class FollowingDisplay : public FltkLogSinkTest {
 protected:
  void SetUp() override {
    FltkLogSinkTest::SetUp();
    window_ = new Fl_Window(300, 120);
    display_ = new Fl_Text_Display(0, 0, 300, 120);
    window_->end();
    display_->buffer(&buffer_);
    window_->show();
    ASSERT_TRUE(pumpUntil([&] { return window_->shown() && window_->visible(); }));
  }
  void TearDown() override {
    display_->buffer(nullptr);
    delete window_;
    FltkLogSinkTest::TearDown();
  }
  bool shows(int position) {
    Fl::check();
    int x = 0;
    int y = 0;
    return display_->position_to_xy(position, &x, &y) != 0;
  }
  bool showsEnd() { return shows(buffer_.length()); }
  void appendLines(FltkLogSink& sink, int from, int count) {
    for (int i = from; i < from + count; ++i) {
      sink.append(numbered(i, 20).c_str());
    }
  }

  Fl_Text_Buffer buffer_{0, 1024};
  Fl_Window* window_ = nullptr;
  Fl_Text_Display* display_ = nullptr;
};

TEST_F(FollowingDisplay, FollowsNewLinesWhileTheViewIsAtTheEnd) {
  FltkLogSink sink(&buffer_, display_);
  appendLines(sink, 0, 50);
  EXPECT_TRUE(showsEnd());
  std::thread worker([&] { appendLines(sink, 50, 50); });
  worker.join();
  ASSERT_TRUE(pumpUntil([&] { return sink.queuedBytes() == 0; }));
  EXPECT_TRUE(showsEnd());
  // Past the limits too, while the front of the buffer is trimmed.
  appendLines(sink, 100, FltkLogSink::kMaxLines + 500);
  EXPECT_TRUE(showsEnd());
}

TEST_F(FollowingDisplay, AUserWhoScrolledUpKeepsThePlace) {
  FltkLogSink sink(&buffer_, display_);
  appendLines(sink, 0, 50);
  display_->scroll(1, 0);
  ASSERT_TRUE(shows(0));
  appendLines(sink, 50, 20);
  std::thread worker([&] { appendLines(sink, 70, 20); });
  worker.join();
  ASSERT_TRUE(pumpUntil([&] { return sink.queuedBytes() == 0; }));
  EXPECT_TRUE(shows(0));
  EXPECT_FALSE(showsEnd());
  // Back at the end, the view follows again.
  display_->insert_position(buffer_.length());
  display_->show_insert_position();
  appendLines(sink, 90, 20);
  EXPECT_TRUE(showsEnd());
}

TEST_F(FollowingDisplay, WithoutADisplayToFollowTheViewStays) {
  FltkLogSink sink(&buffer_);
  appendLines(sink, 0, 50);
  EXPECT_TRUE(shows(0));
  EXPECT_FALSE(showsEnd());
}

}  // namespace
}  // namespace vorlap
