// The tray record, field by field, and the rules of hiding to and restoring from the tray.

#include "gui/tray_icon.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "gui/tray_icon_win32.h"
#include "tests/wine/test_window.h"

namespace vorlap {
namespace {

// Holds a copy of the record, because the tray icon goes on changing its own one after the call.
struct SentRecord {
  DWORD message;
  NOTIFYICONDATAA record;
};

// Guards `sent`, which the concurrency test appends to from two threads.
std::mutex sentMutex;
std::vector<SentRecord> sent;
// Set by the concurrency test: the shell call then holds on to the record for a moment and
// checks that nobody changed it meanwhile.
bool lingering = false;
bool changedDuringCall = false;

// Takes the place of the shell's notify function and always reports success, so the record tests
// put nothing in the real tray.
BOOL WINAPI recordNotify(DWORD message, PNOTIFYICONDATAA record) {
  // This runs before sentMutex is taken, so the recorder's own lock does not keep lingering calls
  // apart. Any protection of the record during the call has to come from the tray icon.
  if (lingering) {
    char before[sizeof record->szInfo];
    std::memcpy(before, record->szInfo, sizeof before);
    Sleep(1);
    if (std::memcmp(before, record->szInfo, sizeof before) != 0) {
      changedDuringCall = true;
    }
  }
  std::lock_guard<std::mutex> guard(sentMutex);
  sent.push_back(SentRecord{message, *record});
  return TRUE;
}

class TrayRecordTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::lock_guard<std::mutex> guard(sentMutex);
    // The list is global and would otherwise carry records over from the test before.
    sent.clear();
  }
  std::vector<SentRecord> records() const {
    std::lock_guard<std::mutex> guard(sentMutex);
    return sent;
  }

  TrayIcon tray_{recordNotify};
  // Both handles are made-up values that are only stored and compared, never used as a real window
  // or icon.
  HWND window_ = reinterpret_cast<HWND>(0x1234);
  HICON icon_ = reinterpret_cast<HICON>(0x5678);
};

// Every byte of the record from `offset` on is zero.
bool zeroFrom(const NOTIFYICONDATAA& record, std::size_t offset) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(&record);
  for (std::size_t i = offset; i < sizeof record; ++i) {
    if (bytes[i] != 0) {
      return false;
    }
  }
  return true;
}

bool zeroAfterText(const char* field, std::size_t size) {
  for (std::size_t i = std::strlen(field); i < size; ++i) {
    if (field[i] != 0) {
      return false;
    }
  }
  return true;
}

TEST_F(TrayRecordTest, AddSendsTheStartUpRecord) {
  tray_.add(window_, icon_);
  const auto got = records();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].message, static_cast<DWORD>(NIM_ADD));
  const NOTIFYICONDATAA& r = got[0].record;
  // The record form with balloons: 504 bytes where handles are 64 bits wide, 488 where 32.
  EXPECT_EQ(r.cbSize, sizeof(void*) == 8 ? 504u : 488u);
  EXPECT_EQ(r.hWnd, window_);
  EXPECT_EQ(r.uID, 7724u);
  EXPECT_EQ(r.uFlags, 23u);
  EXPECT_EQ(r.uCallbackMessage, 1025u);
  EXPECT_EQ(r.hIcon, icon_);
  EXPECT_STREQ(r.szTip, "VorlapWin");
  EXPECT_TRUE(zeroAfterText(r.szTip, sizeof r.szTip));
  EXPECT_EQ(r.dwState, 0u);
  EXPECT_EQ(r.dwStateMask, 0u);
  EXPECT_STREQ(r.szInfo, "");
  EXPECT_TRUE(zeroAfterText(r.szInfo, sizeof r.szInfo));
  EXPECT_EQ(r.uTimeout, 30u);
  EXPECT_STREQ(r.szInfoTitle, "This is the title");
  EXPECT_TRUE(zeroAfterText(r.szInfoTitle, sizeof r.szInfoTitle));
  EXPECT_EQ(r.dwInfoFlags, 16u);
  EXPECT_TRUE(zeroFrom(r, offsetof(NOTIFYICONDATAA, guidItem)));
}

TEST_F(TrayRecordTest, NoticeModifiesOnlyTheBalloon) {
  tray_.add(window_, icon_);
  tray_.notice("192.168.100.200");
  tray_.notice("10.0.0.1");
  const auto got = records();
  ASSERT_EQ(got.size(), 3u);
  // Record 0 is the add; records 1 and 2 are the notices. Only NIF_INFO is flagged in them, but
  // the window, icon and tip fields must still hold what add() put there.
  for (std::size_t i : {1u, 2u}) {
    EXPECT_EQ(got[i].message, static_cast<DWORD>(NIM_MODIFY));
    const NOTIFYICONDATAA& r = got[i].record;
    EXPECT_EQ(r.cbSize, got[0].record.cbSize);
    EXPECT_EQ(r.hWnd, window_);
    EXPECT_EQ(r.uID, 7724u);
    EXPECT_EQ(r.uFlags, 16u);
    EXPECT_EQ(r.uCallbackMessage, 1025u);
    EXPECT_EQ(r.hIcon, icon_);
    EXPECT_STREQ(r.szTip, "VorlapWin");
    EXPECT_EQ(r.uTimeout, 5000u);
    EXPECT_STREQ(r.szInfoTitle, "VorlapWin");
    EXPECT_TRUE(zeroAfterText(r.szInfoTitle, sizeof r.szInfoTitle));
    EXPECT_EQ(r.dwInfoFlags, 1u);
    EXPECT_TRUE(zeroFrom(r, offsetof(NOTIFYICONDATAA, guidItem)));
  }
  EXPECT_STREQ(got[1].record.szInfo, "192.168.100.200");
  // A shorter address leaves nothing of the longer one behind it.
  EXPECT_STREQ(got[2].record.szInfo, "10.0.0.1");
  EXPECT_TRUE(zeroAfterText(got[2].record.szInfo, sizeof got[2].record.szInfo));
}

// szInfo has 256 characters, so 255 of the 400 sevens fit before the terminator. The null notice
// comes second to show that it empties the field and does not leave the long text in place.
TEST_F(TrayRecordTest, NoticeTextIsCutToTheBalloonAndAbsentTextIsEmpty) {
  tray_.add(window_, icon_);
  const std::string longText(400, '7');
  tray_.notice(longText.c_str());
  tray_.notice(nullptr);
  const auto got = records();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(std::string(got[1].record.szInfo), longText.substr(0, 255));
  EXPECT_STREQ(got[2].record.szInfo, "");
}

TEST_F(TrayRecordTest, RemoveSendsTheRecordAsItStands) {
  tray_.add(window_, icon_);
  tray_.notice("127.0.0.1");
  tray_.remove();
  const auto got = records();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[2].message, static_cast<DWORD>(NIM_DELETE));
  // Compares the whole structure byte by byte, padding included: removal may change the message
  // but nothing in the record left by the last notice.
  EXPECT_EQ(std::memcmp(&got[2].record, &got[1].record, sizeof got[1].record), 0);
}

// Two threads send addresses of different lengths through one tray icon. While each call lingers,
// a change to the balloon text by the other thread would be noticed, and a mixture of the two
// texts would match neither address.
TEST_F(TrayRecordTest, ConcurrentNoticesSendOneWholeRecordEach) {
  tray_.add(window_, icon_);
  lingering = true;
  changedDuringCall = false;
  auto notify = [this](const char* address) {
    for (int i = 0; i < 40; ++i) {
      tray_.notice(address);
    }
  };
  std::thread first(notify, "10.1.1.1");
  std::thread second(notify, "10.2.2.222");
  first.join();
  second.join();
  // Switched off once both threads have ended, so that later tests do not sleep in every call.
  lingering = false;
  EXPECT_FALSE(changedDuringCall);
  const auto got = records();
  // One add and two times 40 notices.
  ASSERT_EQ(got.size(), 81u);
  for (std::size_t i = 1; i < got.size(); ++i) {
    const std::string text = got[i].record.szInfo;
    EXPECT_TRUE(text == "10.1.1.1" || text == "10.2.2.222") << text;
  }
}

// The shell's add dispatches the messages sent to the main window meanwhile (an activation,
// say), and the event handler that takes them asks for the icon's window: that must not wait
// for the add to end. Here another thread asks while the shell call is in progress.
TrayIcon* asked = nullptr;
bool answeredDuringAdd = false;

BOOL WINAPI askingNotify(DWORD, PNOTIFYICONDATAA) {
  auto answer = std::make_shared<std::promise<HWND>>();
  std::future<HWND> answered = answer->get_future();
  // Detached, so that an asker stuck until the add ends cannot hold the add up itself.
  std::thread([answer] { answer->set_value(asked->window()); }).detach();
  answeredDuringAdd = answered.wait_for(std::chrono::seconds(2)) == std::future_status::ready &&
                      answered.get() == reinterpret_cast<HWND>(0x1234);
  return TRUE;
}

TEST(TrayAddTest, TheWindowIsAnsweredWhileTheAddIsInTheShell) {
  // Outlives a stuck asker.
  static TrayIcon tray(askingNotify);
  asked = &tray;
  tray.add(reinterpret_cast<HWND>(0x1234), nullptr);
  EXPECT_TRUE(answeredDuringAdd);
}

// Writes a 16 x 16 icon file of one colour: the directory, one entry, and its image (a
// 32-bit bitmap of twice the height, colour rows then the mask rows).
void writeIconFile(const std::string& path) {
  // Colour data is 16 * 16 * 4 = 1024 bytes. A mask row has 16 bits but is padded to 32, so the
  // mask takes 16 * 4 = 64 bytes. With the 40-byte header the image is 1128 bytes.
  constexpr int kSide = 16;
  constexpr std::uint32_t kColourBytes = kSide * kSide * 4;
  constexpr std::uint32_t kMaskBytes = kSide * 4;
  constexpr std::uint32_t kImageBytes = sizeof(BITMAPINFOHEADER) + kColourBytes + kMaskBytes;
  std::vector<std::uint8_t> file;
  // Appends the low byte first, as icon files require: put(22, 4) gives 0x16, 0, 0, 0.
  auto put = [&file](std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
      file.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
  };
  put(0, 2);  // reserved
  put(1, 2);  // icon
  put(1, 2);  // one image
  put(kSide, 1);
  put(kSide, 1);
  put(0, 1);  // no palette
  put(0, 1);
  put(1, 2);   // planes
  put(32, 2);  // bits per pixel
  put(kImageBytes, 4);
  put(22, 4);  // the image follows the 6-byte directory and the 16-byte entry
  put(sizeof(BITMAPINFOHEADER), 4);
  put(kSide, 4);
  put(2 * kSide, 4);
  put(1, 2);
  put(32, 2);
  // The six remaining header fields stay zero, which means uncompressed data. With the 16 bytes
  // already written they complete the 40-byte header.
  for (int i = 0; i < 6; ++i) {
    put(0, 4);
  }
  for (std::uint32_t i = 0; i < kColourBytes / 4; ++i) {
    // Stored low byte first, this is blue 0xC0, green 0x60, red 0x20 and an opaque alpha of 0xFF.
    put(0xFF2060C0, 4);
  }
  put(0, static_cast<int>(kMaskBytes));
  HANDLE out = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  DWORD written = 0;
  WriteFile(out, file.data(), static_cast<DWORD>(file.size()), &written, nullptr);
  CloseHandle(out);
}

// Runs the real tray functions from an empty directory of its own, because the icon file is looked
// up in the working directory. The process id in the name keeps parallel runs apart.
class TrayShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char previous[MAX_PATH] = {};
    GetCurrentDirectoryA(MAX_PATH, previous);
    previous_ = previous;
    char temporary[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, temporary);
    directory_ = std::string(temporary) + "vorlap-tray-" + std::to_string(GetCurrentProcessId());
    CreateDirectoryA(directory_.c_str(), nullptr);
    ASSERT_TRUE(SetCurrentDirectoryA(directory_.c_str()));
  }
  void TearDown() override {
    DeleteFileA((directory_ + "\\vorlap.ico").c_str());
    // The order matters: Windows does not remove a directory that still holds a file or is the
    // process's working directory.
    SetCurrentDirectoryA(previous_.c_str());
    RemoveDirectoryA(directory_.c_str());
  }

  std::string previous_;
  std::string directory_;
  wintest::TestWindow window_{50, 50, 200, 100};
};

TEST_F(TrayShellTest, IconFromTheWorkingDirectoryIsAddedNoticedAndRemoved) {
  writeIconFile(directory_ + "\\vorlap.ico");
  trayIconAdd(window_.handle());
  const NOTIFYICONDATAA added = trayIcon().record();
  EXPECT_EQ(added.hWnd, window_.handle());
  ASSERT_NE(added.hIcon, nullptr);
  ICONINFO info{};
  ASSERT_TRUE(GetIconInfo(added.hIcon, &info));
  BITMAP colour{};
  // An icon without a colour bitmap has only a mask, so the width is then read from that.
  GetObjectA(info.hbmColor != nullptr ? info.hbmColor : info.hbmMask, sizeof colour, &colour);
  // The file holds a 16-pixel image, so a width of 256 shows that the icon was scaled up on
  // loading.
  EXPECT_EQ(colour.bmWidth, 256);
  // GetIconInfo creates new bitmaps that the caller owns, so both are deleted here.
  DeleteObject(info.hbmColor);
  DeleteObject(info.hbmMask);

  trayConnectionNotice("127.0.0.1");
  EXPECT_STREQ(trayIcon().record().szInfo, "127.0.0.1");
  EXPECT_EQ(trayIcon().record().uTimeout, 5000u);
  trayIconRemove();
}

TEST_F(TrayShellTest, MissingIconFileLeavesTheIconWithoutAnImage) {
  trayIconAdd(window_.handle());
  EXPECT_EQ(trayIcon().record().hIcon, nullptr);
  // The flags still announce an icon although the handle is null; a missing file changes the
  // handle alone.
  EXPECT_EQ(trayIcon().record().uFlags, 23u);
  trayIconRemove();
}

// Drives handleTrayMessage directly on a real window. `state_` lives through a whole test, so each
// message acts on what earlier ones left behind.
class TrayWindowTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(window_.bringToFront()); }

  void minimise() {
    ShowWindow(window_.handle(), SW_MINIMIZE);
    window_.pump();
  }
  // Sends the message as coming from the window itself. Visibility is passed by the caller and not
  // queried, so a test can present the window as visible or minimised.
  int message(LPARAM lParam, bool visible) {
    return handleTrayMessage(state_, window_.handle(), visible, window_.handle(), lParam);
  }
  bool shown() const { return IsWindowVisible(window_.handle()) != FALSE; }
  bool minimised() const { return IsIconic(window_.handle()) != FALSE; }

  wintest::TestWindow window_{300, 300, 200, 150};
  TrayWindowState state_;
};

// With the window reported visible, no message may hide it. Button messages and the value 64 are
// taken with 1; moves, keys and other small values are passed on with 0.
TEST_F(TrayWindowTest, IconMessagesAreTakenOrPassedOn) {
  struct Case {
    LPARAM lParam;
    int result;
  };
  const Case cases[] = {
      {WM_LBUTTONUP, 1},
      {WM_LBUTTONDBLCLK, 1},
      {WM_RBUTTONUP, 1},
      {64, 1},
      {WM_LBUTTONDOWN, 1},
      {WM_RBUTTONDOWN, 1},
      {WM_RBUTTONDBLCLK, 1},
      {WM_MBUTTONDOWN, 1},
      {WM_MBUTTONUP, 1},
      {WM_MBUTTONDBLCLK, 1},
      {WM_MOUSEMOVE, 0},
      {0, 0},
      {1, 0},
      {WM_KEYDOWN, 0},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.lParam);
    EXPECT_EQ(message(each.lParam, true), each.result);
    EXPECT_TRUE(shown());
    EXPECT_FALSE(state_.hiddenToTray);
  }
}

TEST_F(TrayWindowTest, MinimisedWindowHidesAtTheFirstMessageAndReturnsOnARelease) {
  // Each round ends with the window restored and hiddenToTray cleared, so the next release message
  // starts from the same state.
  for (LPARAM release : {WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_RBUTTONUP}) {
    SCOPED_TRACE(release);
    minimise();
    // A message without lParam leaves the minimised window where it is.
    EXPECT_EQ(message(0, false), 0);
    EXPECT_TRUE(shown());
    EXPECT_FALSE(state_.hiddenToTray);
    // Moving the mouse over the icon hides the window from the task bar, restores nothing.
    EXPECT_EQ(message(WM_MOUSEMOVE, false), 0);
    EXPECT_FALSE(shown());
    EXPECT_TRUE(state_.hiddenToTray);
    // A button going down does nothing until it is released.
    EXPECT_EQ(message(WM_LBUTTONDOWN, false), 1);
    EXPECT_FALSE(shown());
    EXPECT_EQ(message(release, false), 1);
    // Restoring and activating a window queues messages, so they are dispatched before its state
    // is checked.
    window_.pump();
    EXPECT_TRUE(shown());
    EXPECT_FALSE(minimised());
    EXPECT_FALSE(state_.hiddenToTray);
    EXPECT_EQ(GetForegroundWindow(), window_.handle());
  }
}

TEST_F(TrayWindowTest, MessagesOfOtherWindowsStillHideButNeverRestore) {
  wintest::TestWindow other(10, 10, 50, 50);
  minimise();
  EXPECT_EQ(handleTrayMessage(state_, window_.handle(), false, other.handle(), WM_LBUTTONUP), 0);
  EXPECT_FALSE(shown());
  EXPECT_TRUE(state_.hiddenToTray);
  // The window is now hidden, so this same release would restore it if it came from the window
  // itself. Coming from another one, it must return 0 and leave it hidden.
  EXPECT_EQ(handleTrayMessage(state_, window_.handle(), false, other.handle(), WM_LBUTTONUP), 0);
  EXPECT_FALSE(shown());
}

TEST_F(TrayWindowTest, ClickOnAVisibleWindowBringsItToTheFront) {
  wintest::TestWindow other(10, 10, 50, 50);
  // The other window takes the foreground first; otherwise the final check would pass even if the
  // click did nothing.
  ASSERT_TRUE(other.bringToFront());
  EXPECT_EQ(message(WM_LBUTTONUP, true), 1);
  window_.pump();
  EXPECT_EQ(GetForegroundWindow(), window_.handle());
  EXPECT_TRUE(shown());
}

}  // namespace
}  // namespace vorlap
