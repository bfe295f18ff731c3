/*
 * Drives one EventLog from four worker threads and the thread holding FLTK's lock, to show that
 * the lines reach the text buffer unbroken and that nobody hangs. Lines are equally long and
 * differ just in their first digit, so the finished buffer can be cut into even pieces and tallied
 * by writer. The loop ends at the expected size or after 30 seconds.
 */
#include "protocol/fltk_log_sink.h"

#include <FL/Fl.H>
#include <FL/Fl_Text_Buffer.H>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace vorlap {
namespace {

// text() hands out a malloc'd copy, which the caller has to free.
std::string contents(Fl_Text_Buffer& buffer) {
  char* text = buffer.text();
  const std::string all(text);
  std::free(text);
  return all;
}

// As in the programs: the GUI thread holds FLTK's lock except while it waits for events, and
// appends from its callbacks while worker threads append too.
TEST(FltkLogSink, WorkerAndGuiAppendsReachTheBufferWholeWithoutDeadlock) {
  Fl::lock();
  Fl_Text_Buffer buffer(0, 1024);
  FltkLogSink sink(&buffer);
  EventLog log;
  log.setEchoToStderr(false);
  log.setSink(&sink);

  constexpr int kThreads = 4;
  constexpr int kAppends = 200;
  std::atomic<int> finished{0};
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t) {
    writers.emplace_back([&log, &finished, t] {
      const std::string line = std::to_string(t) + " server udp [/]\n";
      for (int i = 0; i < kAppends; ++i) {
        log.append(line.c_str());
      }
      finished.fetch_add(1);
    });
  }
  const std::string guiLine = "9 server udp [/]\n";
  int guiAppends = 0;
  // 17 characters a line times 800 worker and 200 GUI lines: 17000.
  const std::size_t expected = guiLine.size() * (kThreads * kAppends + kAppends);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (contents(buffer).size() < expected && std::chrono::steady_clock::now() < deadline) {
    if (guiAppends < kAppends) {
      log.append(guiLine.c_str());
      ++guiAppends;
    }
    // The lock is let go during this wait, which gives blocked workers their turn.
    Fl::wait(0.001);
  }
  for (std::thread& writer : writers) {
    writer.join();
  }
  log.setSink(nullptr);

  const std::string all = contents(buffer);
  Fl::unlock();
  ASSERT_EQ(all.size(), expected);
  std::vector<int> perThread(10, 0);
  for (std::size_t at = 0; at < all.size(); at += guiLine.size()) {
    const std::string got = all.substr(at, guiLine.size());
    // A torn or interleaved line shifts the fixed tail and fails here.
    ASSERT_EQ(got.substr(1), guiLine.substr(1)) << at;
    ++perThread[got[0] - '0'];
  }
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(perThread[t], kAppends) << t;
  }
  EXPECT_EQ(perThread[9], kAppends);
}

}  // namespace
}  // namespace vorlap
