/*
 * Exercises the log from appended text to its two outputs: appends are joined into whole lines,
 * repeats of a recent line are folded into a count, and the result goes to a sink and, as an echo,
 * to a descriptor. The sink is called within the append or flush, while the echo is written behind
 * it, so tests call drain() before they read the echo. A pending count comes out on a later
 * repeat, at a flush, or from the log's own thread. The folding cases run on a clock moved by hand
 * with that thread's counts turned off, which makes their output exact.
 */
#include "log/event_log.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace vorlap {
namespace {

// Keeps each call as its own element, so a test can check how the text was divided and not just
// what it said. It has no lock: a test may read it only while no other thread can append.
class CollectingSink : public LogSink {
 public:
  void append(const char* text) override { texts.emplace_back(text); }
  std::string all() const {
    std::string joined;
    for (const std::string& text : texts) {
      joined += text;
    }
    return joined;
  }
  std::vector<std::string> texts;
};

// Time stands still until a test assigns `now`. The returned function holds a pointer to this
// object, so the clock has to outlive the log and stay where it is.
struct FakeClock {
  std::chrono::steady_clock::time_point now{std::chrono::hours(1)};
  EventLog::Clock clock() {
    return [this] { return now; };
  }
};

// A log on a test's clock: the counts are written by its flush() calls alone.
EventLog::Options onClock(FakeClock& time) {
  EventLog::Options options;
  options.clock = time.clock();
  options.timedCounts = false;
  return options;
}

// The clock is declared before the log because members are built in that order and the log's
// options take their clock from it.
struct QuietLog {
  FakeClock time;
  EventLog log{onClock(time)};
  CollectingSink sink;
  QuietLog() {
    log.setEchoToStderr(false);
    log.setSink(&sink);
  }
};

struct LinesCase {
  const char* name;
  std::vector<const char*> appends;
  std::vector<std::string> written;  // what the sink gets, text by text
};

class EventLogLines : public ::testing::TestWithParam<LinesCase> {};

// As the programs' GUI thread, which writes the configuration summary, appends them.
TEST_P(EventLogLines, AreAssembledFromTheAppendsAndPassedOnWhole) {
  QuietLog quiet;
  // Lines of the user thread are not folded. Without this, the second blank line of the
  // configuration summary would be held back as a repeat of the first.
  quiet.log.setUserThread(std::this_thread::get_id());
  for (const char* text : GetParam().appends) {
    quiet.log.append(text);
  }
  EXPECT_EQ(quiet.sink.texts, GetParam().written);
}

// One append passes on all the lines it completes as a single text and keeps the rest. In
// LineEndsInTheNextAppend, "a\nb" gives "a\n" and keeps "b"; "c\nd" then gives "bc\n" and keeps
// "d", which "e\n" completes.
INSTANTIATE_TEST_SUITE_P(
    Cases, EventLogLines,
    ::testing::Values(
        LinesCase{"PrefixThenMessage", {"2001", " server udp [/]\n"}, {"2001 server udp [/]\n"}},
        LinesCase{"SeveralLinesInOneAppend", {"a\nb\nc\n"}, {"a\nb\nc\n"}},
        LinesCase{"LineEndsInTheNextAppend", {"a\nb", "c\nd", "e\n"}, {"a\n", "bc\n", "de\n"}},
        LinesCase{"EmptyAppends", {"", "x", "", "y\n", ""}, {"xy\n"}},
        LinesCase{"PartialLineIsHeldBack", {"done\n", " - press2[0] "}, {"done\n"}},
        LinesCase{"ConfigurationSummary",
                  {"config : \n - position[3] \n", "\n - press1[0] \n", "\n - press2[0] ", "\n"},
                  {"config : \n - position[3] \n", "\n - press1[0] \n", "\n", " - press2[0] \n"}},
        LinesCase{"NullText", {nullptr, "x\n"}, {"x\n"}}),
    [](const ::testing::TestParamInfo<LinesCase>& info) { return info.param.name; });

// The switches act on later lines only: the echo gets the first two lines, the sink the second and
// third, and the last line reaches neither.
TEST(EventLog, SinkAndEchoCanBeSwitched) {
  FakeClock time;
  EventLog log(onClock(time));
  CollectingSink sink;
  ::testing::internal::CaptureStderr();
  log.append("before the sink\n");
  log.setSink(&sink);
  log.append("2002 server tcp [X]\n");
  log.setEchoToStderr(false);
  log.append("quiet\n");
  log.setSink(nullptr);
  log.append("after the sink\n");
  // The echo is written apart from the appends, so the capture may end only once everything queued
  // has gone out.
  ASSERT_TRUE(log.drain(std::chrono::seconds(10)));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "before the sink\n2002 server tcp [X]\n");
  EXPECT_EQ(sink.all(), "2002 server tcp [X]\nquiet\n");
}

// One step of a log's life: an append at a time, or a flush when `text` is nullptr.
struct Step {
  // Milliseconds from the start of the case, not from the step before.
  int atMs;
  const char* text;
};

struct CoalesceCase {
  const char* name;
  std::vector<Step> steps;
  std::string written;  // what the sink got, with a "|" where each flush returned
};

// Both ends are included: 0 to 2500 every 100 gives 26 steps, which is the line itself and 25
// repeats.
std::vector<Step> flood(const char* line, int fromMs, int toMs, int everyMs) {
  std::vector<Step> steps;
  for (int at = fromMs; at <= toMs; at += everyMs) {
    steps.push_back({at, line});
  }
  return steps;
}

// Joins the steps without sorting them, so the second list has to start after the first ends
// unless the caller sorts the result.
std::vector<Step> operator+(std::vector<Step> first, const std::vector<Step>& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

// Two floods taking turns, in the order of their times.
std::vector<Step> interleaved(std::vector<Step> first, const std::vector<Step>& second) {
  first = first + second;
  std::stable_sort(first.begin(), first.end(),
                   [](const Step& a, const Step& b) { return a.atMs < b.atMs; });
  return first;
}

// `count` different lines, one a millisecond from `fromMs`.
std::vector<Step> distinctLines(int count, int fromMs) {
  // A step holds a bare pointer, so the strings have to outlive this call; static storage keeps
  // them until the program ends.
  static std::vector<std::string> texts;
  std::vector<Step> steps;
  // All the strings are added before a pointer to one is taken, because a growing vector moves its
  // strings and would leave earlier pointers dangling.
  for (int i = 0; i < count; ++i) {
    texts.push_back("other line " + std::to_string(i) + "\n");
  }
  for (int i = 0; i < count; ++i) {
    // Counts back from the end, so that a call picks the strings it has just added: for i = 0 that
    // is the entry at size - count.
    steps.push_back(
        {fromMs + i, texts[texts.size() - static_cast<std::size_t>(count - i)].c_str()});
  }
  return steps;
}

// The output expected for the first `count` lines of distinctLines(); both have to build the same
// text.
std::string distinctText(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    text += "other line " + std::to_string(i) + "\n";
  }
  return text;
}

class EventLogRepeats : public ::testing::TestWithParam<CoalesceCase> {};

TEST_P(EventLogRepeats, AreCoalesced) {
  QuietLog quiet;
  const auto start = quiet.time.now;
  std::string transcript;
  for (const Step& step : GetParam().steps) {
    // The clock is set before the step, so the log sees the step's own time.
    quiet.time.now = start + std::chrono::milliseconds(step.atMs);
    if (step.text == nullptr) {
      quiet.log.flush();
    } else {
      quiet.log.append(step.text);
    }
    // The sink is emptied after each step and the mark added after the flush's output, so text to
    // the left of a "|" was written before that flush returned.
    transcript += quiet.sink.all();
    quiet.sink.texts.clear();
    if (step.text == nullptr) {
      transcript += "|";
    }
  }
  EXPECT_EQ(transcript, GetParam().written);
}

// A summary is due once a second has passed since the line was last written: in the flood of "x",
// the repeats at 100 to 1000 make the first 10, those at 1100 to 2000 the next, and the last 5
// wait for the flush. A flush orders its counts by when each line was last seen, which is why
// 2002, last seen at 2450, comes before 2001, last seen at 2500. It resets the counts but still
// remembers the lines, so an "x" after it is folded again.
INSTANTIATE_TEST_SUITE_P(
    Cases, EventLogRepeats,
    ::testing::Values(
        CoalesceCase{"DifferentLinesStay", {{0, "a\n"}, {1, "b\n"}, {2, "c\n"}}, "a\nb\nc\n"},
        // Each line keeps its own count, oldest first at the flush.
        CoalesceCase{"LinesTakingTurnsAreFoldedEachOnItsOwn",
                     {{0, "a\n"}, {1, "b\n"}, {2, "a\n"}, {3, "b\n"}, {4, "a\n"}, {5, nullptr}},
                     "a\nb\nb\na (repeated 2 times)\n|"},
        // Two players' goodbyes, 50 ms apart: each line and one summary a second of each.
        CoalesceCase{"TwoPlayersFloodingAtOnce",
                     interleaved(flood("2001 disconnection.\n", 0, 2500, 100),
                                 flood("2002 disconnection.\n", 50, 2450, 100)) +
                         std::vector<Step>{{2600, nullptr}},
                     "2001 disconnection.\n2002 disconnection.\n"
                     "2001 disconnection. (repeated 10 times)\n"
                     "2002 disconnection. (repeated 10 times)\n"
                     "2001 disconnection. (repeated 10 times)\n"
                     "2002 disconnection. (repeated 10 times)\n"
                     "2002 disconnection. (repeated 4 times)\n"
                     "2001 disconnection. (repeated 5 times)\n|"},
        CoalesceCase{"ACountWaitsForItsSecondNotForTheNextLine",
                     {{0, "2001 disconnection.\n"},
                      {10, "2001 disconnection.\n"},
                      {20, "2001 disconnection.\n"},
                      {30, "2001 server close.\n"},
                      {40, nullptr}},
                     "2001 disconnection.\n2001 server close.\n"
                     "2001 disconnection. (repeated 2 times)\n|"},
        CoalesceCase{"OneRepeatReadsAsTheLine",
                     {{0, "x\n"}, {10, "x\n"}, {20, "y\n"}, {30, nullptr}},
                     "x\ny\nx\n|"},
        CoalesceCase{"RepeatsInsideOneAppend",
                     {{0, "x\nx\nx\ny\n"}, {1, nullptr}},
                     "x\ny\nx (repeated 2 times)\n|"},
        CoalesceCase{"RepeatBuiltFromPieces",
                     {{0, "2001 disconnection.\n"},
                      {1, "2001"},
                      {2, " disconnection.\n"},
                      {3, "2001"},
                      {4, " disconnection.\n"},
                      {5, nullptr}},
                     "2001 disconnection.\n2001 disconnection. (repeated 2 times)\n|"},
        // The line at 0, then repeats every 100 ms: one summary a second while they go on,
        // the rest at the flush after they stopped.
        CoalesceCase{"OneSummaryASecondDuringAFlood",
                     flood("x\n", 0, 2500, 100) + std::vector<Step>{{2600, nullptr}},
                     "x\nx (repeated 10 times)\nx (repeated 10 times)\nx (repeated 5 times)\n|"},
        CoalesceCase{
            "SlowRepeatsEachGetALine", {{0, "x\n"}, {1500, "x\n"}, {3000, "x\n"}}, "x\nx\nx\n"},
        // A line pushed out of the lines kept writes its count then.
        CoalesceCase{"ALineNoLongerKeptWritesItsCount",
                     std::vector<Step>{{0, "x\n"}, {1, "x\n"}} +
                         distinctLines(static_cast<int>(EventLog::kFoldedLines), 2),
                     "x\n" + distinctText(static_cast<int>(EventLog::kFoldedLines) - 1) + "x\n" +
                         "other line " + std::to_string(EventLog::kFoldedLines - 1) + "\n"},
        CoalesceCase{"FlushWithNothingPending",
                     {{0, "x\n"}, {1, nullptr}, {2, nullptr}, {3, "y\n"}},
                     "x\n||y\n"},
        CoalesceCase{"FlushStartsTheCountAfresh",
                     {{0, "x\n"},
                      {1, "x\n"},
                      {2, "x\n"},
                      {3, nullptr},
                      {4, "x\n"},
                      {5, "y\n"},
                      {6, nullptr}},
                     "x\nx (repeated 2 times)\n|y\nx\n|"},
        CoalesceCase{"FlushWritesACountThenAPartialLine",
                     {{0, "x\n"}, {1, "x\n"}, {2, "x\n"}, {3, "ab"}, {4, nullptr}, {5, "c\n"}},
                     "x\nx (repeated 2 times)\nab|c\n"},
        // A line of which a flush wrote the start counts as written: its repeat is coalesced.
        CoalesceCase{"PartlyFlushedLineStillCoalesces",
                     {{0, "2001"},
                      {1, nullptr},
                      {2, " disconnection.\n"},
                      {3, "2001 disconnection.\n"},
                      {4, "2001 disconnection.\n"},
                      {5, nullptr}},
                     "2001| disconnection.\n2001 disconnection. (repeated 2 times)\n|"}),
    [](const ::testing::TestParamInfo<CoalesceCase>& info) { return info.param.name; });

// The user's own lines come whole and in order, after the counts that were pending.
TEST(EventLog, LinesOfTheUserThreadAreNeverFolded) {
  QuietLog quiet;
  quiet.log.setUserThread(std::this_thread::get_id());
  // The repeats have to come from another thread to be folded at all. The join makes sure that one
  // is pending before the user's text arrives.
  std::thread([&quiet] {
    quiet.log.append("2001 disconnection.\n");
    quiet.log.append("2001 disconnection.\n");
  }).join();
  // This append first writes the pending count, which for a single repeat is the plain line. The
  // clock has not moved, so nothing else could have brought it out.
  quiet.log.append("\nVorlapWin\n\n");
  quiet.log.append("\nVorlapWin\n\n");
  EXPECT_EQ(quiet.sink.all(),
            "2001 disconnection.\n2001 disconnection.\n\nVorlapWin\n\n\nVorlapWin\n\n");
}

TEST(EventLog, StandardErrorGetsTheCoalescedOutputToo) {
  FakeClock time;
  EventLog log(onClock(time));
  CollectingSink sink;
  log.setSink(&sink);
  ::testing::internal::CaptureStderr();
  // The clock stands still, so no second passes and no summary comes in between: the first append
  // is written and the other 99999 end up in one count.
  for (int i = 0; i < 100000; ++i) {
    log.append("2001 disconnection.\n");
  }
  log.append("2001 server close.\n");
  log.flush();
  ASSERT_TRUE(log.drain(std::chrono::seconds(10)));
  const std::string echoed = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(echoed,
            "2001 disconnection.\n2001 server close.\n"
            "2001 disconnection. (repeated 99999 times)\n");
  EXPECT_EQ(sink.all(), echoed);
}

TEST(EventLog, LinesFromManyThreadsArriveWholeAndInOrder) {
  // Real clock and default options here. All the lines differ, so none is folded and each has to
  // turn up exactly once.
  EventLog log;
  log.setEchoToStderr(false);
  CollectingSink sink;
  // This sink has no lock of its own, so the test also depends on the log calling it from one
  // thread at a time.
  log.setSink(&sink);
  constexpr int kThreads = 8;
  constexpr int kAppends = 500;
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t) {
    writers.emplace_back([&log, t] {
      for (int i = 0; i < kAppends; ++i) {
        log.append(("thread " + std::to_string(t) + " line " + std::to_string(i) + "\n").c_str());
      }
    });
  }
  for (std::thread& writer : writers) {
    writer.join();
  }
  std::vector<int> next(kThreads, 0);
  std::istringstream lines(sink.all());
  std::string line;
  int count = 0;
  while (std::getline(lines, line)) {
    int thread = -1;
    int index = -1;
    ASSERT_EQ(std::sscanf(line.c_str(), "thread %d line %d", &thread, &index), 2) << line;
    ASSERT_TRUE(thread >= 0 && thread < kThreads) << line;
    // Order is promised within a thread only: lines of different threads may mix, but each
    // thread's numbers have to go up by one without a gap.
    ASSERT_EQ(index, next[thread]) << line;
    ++next[thread];
    ++count;
  }
  EXPECT_EQ(count, kThreads * kAppends);
}

// Covers both sides of the first separator, 999 and 1000, and groups that contain zeros, as in
// 1,204.
TEST(EventLog, CountsGetThousandsSeparators) {
  const std::pair<std::uint64_t, const char*> cases[] = {
      {0, "0"}, {999, "999"}, {1000, "1,000"}, {1204, "1,204"}, {1234567, "1,234,567"}};
  for (const auto& [value, text] : cases) {
    EXPECT_EQ(withThousands(value), text);
  }
}

// A sink that a test thread reads while the log's thread may write to it.
class SharedSink : public LogSink {
 public:
  void append(const char* text) override {
    {
      std::lock_guard<std::mutex> guard(mutex_);
      text_ += text;
    }
    // Notified after the lock is released, so the waiting test does not wake up just to block on
    // the mutex.
    grown_.notify_all();
  }
  bool waitFor(const std::string& text) {
    std::unique_lock<std::mutex> lock(mutex_);
    // Compares the whole text, so an extra line makes the wait fail as a missing one does. The
    // condition is checked before the first wait, so text that is already there counts.
    return grown_.wait_for(lock, std::chrono::seconds(10), [&] { return text_ == text; });
  }
  std::string text() {
    std::lock_guard<std::mutex> guard(mutex_);
    return text_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable grown_;
  std::string text_;
};

// The count of a flood that stopped reaches the window without a flush from anyone.
TEST(EventLog, TheLogWritesACountThatStoppedGrowingByItself) {
  EventLog log;
  log.setEchoToStderr(false);
  SharedSink sink;
  log.setSink(&sink);
  // The first append is written at once; the other two stay pending, with no later line or flush
  // to bring them out.
  for (int i = 0; i < 3; ++i) {
    log.append("2002 disconnection.\n");
  }
  EXPECT_TRUE(sink.waitFor("2002 disconnection.\n2002 disconnection. (repeated 2 times)\n"))
      << sink.text();
  // The sink is declared after the log and so destroyed before it; it is detached first because
  // the log's thread could otherwise still write to it.
  log.setSink(nullptr);
}

// Standard error into a pipe that nobody reads: the appends go on, the window gets every
// line, and once the pipe is read again the lines that did not fit are counted in one line.
TEST(EventLog, AStuckStandardErrorHoldsUpNoAppend) {
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  // Full before the first line: its writer blocks at once.
  ASSERT_EQ(fcntl(pipeEnds[1], F_SETFL, O_NONBLOCK), 0);
  std::string filling(4096, '.');
  std::size_t filled = 0;
  // In non-blocking mode a write to the full pipe fails instead of waiting, which ends the loop.
  // The bytes written are counted so that they can be skipped in the echo later.
  for (ssize_t wrote; (wrote = write(pipeEnds[1], filling.data(), filling.size())) > 0;) {
    filled += static_cast<std::size_t>(wrote);
  }
  // Back to blocking mode, so that the log's writer really hangs on the full pipe instead of
  // getting an error.
  ASSERT_EQ(fcntl(pipeEnds[1], F_SETFL, 0), 0);

  EventLog::Options options;
  options.echoDescriptor = pipeEnds[1];
  options.timedCounts = false;
  // Held by pointer so that the test can destroy the log before it closes the descriptor the log
  // writes to.
  auto log = std::make_unique<EventLog>(options);
  SharedSink sink;
  log->setSink(&sink);
  constexpr int kLines = 5000;
  std::string all;
  for (int i = 0; i < kLines; ++i) {
    const std::string line = "2001 accept connection from 10.0." + std::to_string(i) + "\n";
    log->append(line.c_str());
    all += line;
  }
  // The pipe is still full and unread at this point, so the complete text in the sink shows that
  // no append waited for the echo.
  EXPECT_EQ(sink.text(), all);

  std::string echoed;
  // Reads until end of file, which comes only when the write end is closed. Hence the order below:
  // drain, destroy the log, close the write end, join, and only then use `echoed`.
  std::thread reader([&] {
    char buffer[4096];
    for (ssize_t got; (got = read(pipeEnds[0], buffer, sizeof buffer)) > 0;) {
      echoed.append(buffer, static_cast<std::size_t>(got));
    }
  });
  EXPECT_TRUE(log->drain(std::chrono::seconds(10)));
  log.reset();
  close(pipeEnds[1]);
  reader.join();
  close(pipeEnds[0]);

  // Every line is there in order, or counted in the one line that follows its gap.
  ASSERT_GE(echoed.size(), filled);
  std::istringstream lines(echoed.substr(filled));
  std::string line;
  int next = 0;
  int gaps = 0;
  const std::string accept = "2001 accept connection from 10.0.";
  const std::string dropped = "\xE2\x80\xA6 ";
  while (std::getline(lines, line)) {
    if (line.rfind(accept, 0) == 0) {
      // `next` is the number of the first line not yet accounted for, so a line lost without being
      // counted shows up here.
      ASSERT_EQ(line, accept + std::to_string(next));
      ++next;
      continue;
    }
    ASSERT_EQ(line.rfind(dropped, 0), 0u) << line;
    const std::string count =
        line.substr(dropped.size(), line.find(' ', dropped.size()) - dropped.size());
    // The separators have to go before the conversion: std::stoi stops at the first comma and
    // would read "1,204" as 1.
    std::string digits;
    for (const char c : count) {
      if (c != ',') {
        digits += c;
      }
    }
    const int gap = std::stoi(digits);
    // The line is built again from the parsed number, which checks the separators and the singular
    // or plural wording.
    EXPECT_EQ(line, dropped + withThousands(static_cast<std::uint64_t>(gap)) +
                        (gap == 1 ? " log line dropped" : " log lines dropped"));
    // A gap stands for that many lines: if 0 to 99 arrived and 1,204 were dropped, the next one
    // has to be number 1304.
    next += gap;
    ++gaps;
  }
  // Lines seen and lines counted as dropped together make up everything appended, also when the
  // log ends with a gap.
  EXPECT_EQ(next, kLines);
  // The queue holds kQueuedLines at most: the rest of a stuck pipe's lines are counted.
  EXPECT_GE(gaps, 1);
}

}  // namespace
}  // namespace vorlap
