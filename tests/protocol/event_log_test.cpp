/*
 * Checks that EventLog passes each append to its current sink unchanged and in order, echoes to
 * standard error until told not to, and keeps texts whole when several threads append at once.
 */
#include "protocol/event_log.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace vorlap {
namespace {

// Copies each text into a string of its own. The vector has no lock, so the threaded test relies
// on EventLog calling the sink from one thread at a time.
class CollectingSink : public LogSink {
 public:
  void append(const char* text) override { texts.emplace_back(text); }
  std::vector<std::string> texts;
};

TEST(EventLog, HandsEachAppendToTheSinkInOrder) {
  EventLog log;
  log.setEchoToStderr(false);
  CollectingSink sink;
  log.append("before the sink\n");
  log.setSink(&sink);
  log.append("2001");
  log.append(" server udp [/]\n");
  log.setSink(nullptr);
  log.append("after the sink\n");
  EXPECT_EQ(sink.texts, (std::vector<std::string>{"2001", " server udp [/]\n"}));
}

TEST(EventLog, EchoesToStandardError) {
  EventLog log;
  // The echo is never switched on here, so this also pins down that it is on by default.
  testing::internal::CaptureStderr();
  log.append("2002 server tcp [X]\n");
  log.setEchoToStderr(false);
  log.append("quiet\n");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "2002 server tcp [X]\n");
}

TEST(EventLog, AppendsFromManyThreadsArriveWhole) {
  EventLog log;
  log.setEchoToStderr(false);
  CollectingSink sink;
  log.setSink(&sink);
  constexpr int kThreads = 8;
  constexpr int kAppends = 500;
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t) {
    writers.emplace_back([&log, t] {
      const std::string text = "thread " + std::to_string(t) + " line\n";
      for (int i = 0; i < kAppends; ++i) {
        log.append(text.c_str());
      }
    });
  }
  for (std::thread& writer : writers) {
    writer.join();
  }
  ASSERT_EQ(sink.texts.size(), std::size_t(kThreads * kAppends));
  std::vector<int> perThread(kThreads, 0);
  for (const std::string& text : sink.texts) {
    // The thread number is the single character at index 7, as in "thread 3 line", so kThreads
    // can't exceed 10.
    ASSERT_EQ(text.substr(0, 7), "thread ");
    ASSERT_EQ(text.substr(8), " line\n");
    ++perThread[text[7] - '0'];
  }
  EXPECT_EQ(perThread, std::vector<int>(kThreads, kAppends));
}

}  // namespace
}  // namespace vorlap
