// The Win32 backend following the foreground window: its hook is set on a thread of its own,
// which names the program of the window in front by its image's file name. Wine raises no
// EVENT_SYSTEM_FOREGROUND when the foreground window changes, so only the first report, the
// window in front when the watch starts, can be seen here.

#include "platform/win32/foreground_watch.h"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/win32/win32_platform.h"
#include "tests/wine/test_window.h"

namespace vorlap {
namespace {

TEST(ForegroundWatch, NamesTheProgramOfTheWindowInFront) {
  wintest::TestWindow window(100, 100, 200, 150);
  ASSERT_TRUE(window.bringToFront());
  std::mutex mutex;
  std::vector<FocusedWindow> heard;
  {
    Win32Platform platform;
    ASSERT_EQ(platform.followFocus([&](const FocusedWindow& focused) {
      std::lock_guard<std::mutex> guard(mutex);
      heard.push_back(focused);
    }),
              "");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
      {
        std::lock_guard<std::mutex> guard(mutex);
        if (!heard.empty() || std::chrono::steady_clock::now() > deadline) {
          break;
        }
      }
      window.pump(10);
    }
    // A second watch in the process is refused: the hook's calls could not tell them apart.
    Win32Platform other;
    EXPECT_NE(other.followFocus([](const FocusedWindow&) {}), "");
  }
  // The platform has gone, and its thread with it: nothing is heard after.
  std::lock_guard<std::mutex> guard(mutex);
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0].kind, "program");
  ASSERT_EQ(heard[0].names.size(), 1u);
  std::string name = heard[0].names[0];
  for (char& c : name) {
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  EXPECT_EQ(name, "vorlap_wine_tests.exe");
}

TEST(ForegroundWatch, TheFileNameEndsAnImagesPath) {
  EXPECT_EQ(win32::imageFileName("C:\\Games\\Game.exe"), "Game.exe");
  EXPECT_EQ(win32::imageFileName("\\\\?\\D:\\long path\\emu.exe"), "emu.exe");
  EXPECT_EQ(win32::imageFileName("game.exe"), "game.exe");
}

}  // namespace
}  // namespace vorlap
