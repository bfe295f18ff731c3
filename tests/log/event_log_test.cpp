#include "log/event_log.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace vorlap {
namespace {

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

struct FakeClock {
  std::chrono::steady_clock::time_point now{std::chrono::hours(1)};
  EventLog::Clock clock() {
    return [this] { return now; };
  }
};

struct QuietLog {
  FakeClock time;
  EventLog log{time.clock()};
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

TEST_P(EventLogLines, AreAssembledFromTheAppendsAndPassedOnWhole) {
  QuietLog quiet;
  for (const char* text : GetParam().appends) {
    quiet.log.append(text);
  }
  EXPECT_EQ(quiet.sink.texts, GetParam().written);
}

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

TEST(EventLog, SinkAndEchoCanBeSwitched) {
  FakeClock time;
  EventLog log(time.clock());
  CollectingSink sink;
  ::testing::internal::CaptureStderr();
  log.append("before the sink\n");
  log.setSink(&sink);
  log.append("2002 server tcp [X]\n");
  log.setEchoToStderr(false);
  log.append("quiet\n");
  log.setSink(nullptr);
  log.append("after the sink\n");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "before the sink\n2002 server tcp [X]\n");
  EXPECT_EQ(sink.all(), "2002 server tcp [X]\nquiet\n");
}

// One step of a log's life: an append at a time, or a flush when `text` is nullptr.
struct Step {
  int atMs;
  const char* text;
};

struct CoalesceCase {
  const char* name;
  std::vector<Step> steps;
  std::string written;  // what the sink got, with a "|" where each flush returned
};

std::vector<Step> flood(const char* line, int fromMs, int toMs, int everyMs) {
  std::vector<Step> steps;
  for (int at = fromMs; at <= toMs; at += everyMs) {
    steps.push_back({at, line});
  }
  return steps;
}

std::vector<Step> operator+(std::vector<Step> first, const std::vector<Step>& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

class EventLogRepeats : public ::testing::TestWithParam<CoalesceCase> {};

TEST_P(EventLogRepeats, AreCoalesced) {
  QuietLog quiet;
  const auto start = quiet.time.now;
  std::string transcript;
  for (const Step& step : GetParam().steps) {
    quiet.time.now = start + std::chrono::milliseconds(step.atMs);
    if (step.text == nullptr) {
      quiet.log.flush();
    } else {
      quiet.log.append(step.text);
    }
    transcript += quiet.sink.all();
    quiet.sink.texts.clear();
    if (step.text == nullptr) {
      transcript += "|";
    }
  }
  EXPECT_EQ(transcript, GetParam().written);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EventLogRepeats,
    ::testing::Values(
        CoalesceCase{"DifferentLinesStay", {{0, "a\n"}, {1, "b\n"}, {2, "a\n"}}, "a\nb\na\n"},
        CoalesceCase{"CountBeforeTheNextLine",
                     {{0, "2001 disconnection.\n"},
                      {10, "2001 disconnection.\n"},
                      {20, "2001 disconnection.\n"},
                      {30, "2001 server close.\n"}},
                     "2001 disconnection.\n2001 disconnection. (repeated 2 times)\n"
                     "2001 server close.\n"},
        CoalesceCase{
            "OneRepeatReadsAsTheLine", {{0, "x\n"}, {10, "x\n"}, {20, "y\n"}}, "x\nx\ny\n"},
        CoalesceCase{
            "RepeatsInsideOneAppend", {{0, "x\nx\nx\ny\n"}}, "x\nx (repeated 2 times)\ny\n"},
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
        CoalesceCase{"FlushWithNothingPending",
                     {{0, "x\n"}, {1, nullptr}, {2, nullptr}, {3, "y\n"}},
                     "x\n||y\n"},
        CoalesceCase{"FlushStartsTheCountAfresh",
                     {{0, "x\n"}, {1, "x\n"}, {2, "x\n"}, {3, nullptr}, {4, "x\n"}, {5, "y\n"}},
                     "x\nx (repeated 2 times)\n|x\ny\n"},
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

TEST(EventLog, StandardErrorGetsTheCoalescedOutputToo) {
  FakeClock time;
  EventLog log(time.clock());
  CollectingSink sink;
  log.setSink(&sink);
  ::testing::internal::CaptureStderr();
  for (int i = 0; i < 100000; ++i) {
    log.append("2001 disconnection.\n");
  }
  log.append("2001 server close.\n");
  const std::string echoed = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(echoed,
            "2001 disconnection.\n2001 disconnection. (repeated 99999 times)\n"
            "2001 server close.\n");
  EXPECT_EQ(sink.all(), echoed);
}

TEST(EventLog, LinesFromManyThreadsArriveWholeAndInOrder) {
  EventLog log;
  log.setEchoToStderr(false);
  CollectingSink sink;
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
    ASSERT_EQ(index, next[thread]) << line;
    ++next[thread];
    ++count;
  }
  EXPECT_EQ(count, kThreads * kAppends);
}

}  // namespace
}  // namespace vorlap
