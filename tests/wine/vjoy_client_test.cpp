// The vJoy client library loaded at run time: without it every acquisition fails; with a
// library of the driver's three calls the reports reach it in the driver's layout.

#include "platform/win32/vjoy_client.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

#include "platform/win32/win32_platform.h"
#include "tests/wine/fake_vjoy.h"

namespace vorlap {
namespace {

// Checks a joystick library loaded at run time from two sides: names that give no usable library
// must make acquire and update return false, and a fake DLL beside the test executable logs the
// calls that reach it. The fixture loads that DLL too, and since one process holds a module only
// once, its reset and read functions work on the same state that the client's calls fill. A test
// on the fake therefore starts from a reset, drives the client or platform, and only then copies
// the log.
std::string besideTheTests(const char* file) {
  char path[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string text(path);
  // The cut falls just after the last separator; without one, npos + 1 wraps to 0 and the bare
  // file name is left.
  return text.substr(0, text.find_last_of("\\/") + 1) + file;
}

JoystickPosition position(std::int32_t x, std::int32_t y, std::int32_t rx, std::int32_t ry,
                          std::int32_t buttons) {
  JoystickPosition result{};
  result.device = 1;
  result.axisX = x;
  result.axisY = y;
  result.axisXRot = rx;
  result.axisYRot = ry;
  result.buttons = buttons;
  return result;
}

// Copies the four bytes out because a byte array promises no alignment for a 32-bit read. The
// caller keeps offset + 4 within the report.
std::int32_t fieldAt(const std::uint8_t* report, std::size_t offset) {
  std::int32_t value;
  std::memcpy(&value, report + offset, sizeof value);
  return value;
}

TEST(VJoyLoaderTest, WithoutTheDriverLibraryAcquisitionFails) {
  // Where the real library is installed, the failures expected below would not hold, so the probe
  // skips the test.
  HMODULE installed = LoadLibraryA(kVJoyLibrary);
  if (installed != nullptr) {
    FreeLibrary(installed);
    GTEST_SKIP() << "vJoyInterface.dll is installed on this machine";
  }
  Win32Platform platform;
  EXPECT_FALSE(platform.joystickLibraryLoaded());
  for (int device : {1, 2}) {
    EXPECT_FALSE(platform.acquireJoystick(device));
    EXPECT_FALSE(platform.updateJoystick(device, position(16384, 16384, 16384, 16384, 0)));
    platform.relinquishJoystick(device);
  }
}

TEST(VJoyLoaderTest, ALibraryWithoutTheDriverCallsIsNotUsed) {
  // kernel32.dll loads but lacks the driver's calls, so a successful load alone must not count as
  // loaded.
  for (const char* library : {"kernel32.dll", "no-such-library.dll", ""}) {
    SCOPED_TRACE(library);
    VJoyClient client(library);
    EXPECT_FALSE(client.loaded());
    EXPECT_FALSE(client.acquire(1));
    EXPECT_FALSE(client.update(1, position(0, 0, 0, 0, 0)));
    client.relinquish(1);
  }
}

class FakeDriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = besideTheTests("fake_vjoy.dll");
    module_ = LoadLibraryA(path_.c_str());
    // A fatal failure here skips the test body, but TearDown still runs, hence its null check.
    ASSERT_NE(module_, nullptr) << "cannot load " << path_;
    reset_ = reinterpret_cast<FakeVJoyResetFunction>(
        reinterpret_cast<void*>(GetProcAddress(module_, "FakeVJoyReset")));
    read_ = reinterpret_cast<FakeVJoyReadFunction>(
        reinterpret_cast<void*>(GetProcAddress(module_, "FakeVJoyRead")));
    ASSERT_NE(reset_, nullptr);
    ASSERT_NE(read_, nullptr);
    reset_(TRUE, TRUE);
  }
  void TearDown() override {
    if (module_ != nullptr) {
      FreeLibrary(module_);
    }
  }

  FakeVJoyLog log() const {
    FakeVJoyLog copy;
    read_(&copy);
    return copy;
  }

  std::string path_;
  HMODULE module_ = nullptr;
  FakeVJoyResetFunction reset_ = nullptr;
  FakeVJoyReadFunction read_ = nullptr;
};

TEST_F(FakeDriverTest, ReportCarriesTheAxesAndButtonsAtTheDriverOffsets) {
  Win32Platform platform(path_.c_str());
  ASSERT_TRUE(platform.joystickLibraryLoaded());
  // x = -4621 is a circle pad beyond full left: it goes out as its low 16 bits.
  ASSERT_TRUE(platform.updateJoystick(2, position(-4621, 32768, 128, 0x14000, 0x10011)));
  const FakeVJoyLog got = log();
  ASSERT_EQ(got.updateCount, 1);
  EXPECT_EQ(got.updateDevices[0], 2u);
  const std::uint8_t* report = got.reports[0];
  EXPECT_EQ(report[0], 2);
  // -4621 + 65536 = 60915: the upper half of the 32-bit field stays zero instead of carrying the
  // sign.
  EXPECT_EQ(fieldAt(report, 16), 60915);   // wAxisX
  EXPECT_EQ(fieldAt(report, 20), 32768);   // wAxisY
  EXPECT_EQ(fieldAt(report, 28), 128);     // wAxisXRot
  EXPECT_EQ(fieldAt(report, 32), 0x4000);  // wAxisYRot
  EXPECT_EQ(fieldAt(report, 76), 0x0011);  // lButtons, bit 0 is button 1
  const std::size_t filled[] = {0, 16, 20, 28, 32, 76};
  for (std::size_t offset = 1; offset < kFakeVJoyReportSize; ++offset) {
    bool inField = false;
    for (std::size_t start : filled) {
      // The device number fills one byte only. Without the start != 0 test, bytes 1 to 3 would
      // pass as filled and go unchecked.
      inField = inField || (start != 0 && offset >= start && offset < start + 4);
    }
    if (!inField) {
      EXPECT_EQ(report[offset], 0) << "byte " << offset;
    }
  }
}

TEST_F(FakeDriverTest, CallsReachTheLibraryWithTheirDriverResults) {
  Win32Platform platform(path_.c_str());
  EXPECT_TRUE(platform.acquireJoystick(1));
  platform.relinquishJoystick(1);
  // The reset also empties the log, so the calls for device 1 are gone and the counts below cover
  // device 2 alone.
  reset_(FALSE, FALSE);
  EXPECT_FALSE(platform.acquireJoystick(2));
  EXPECT_FALSE(platform.updateJoystick(2, position(0, 0, 0, 0, 0)));
  platform.relinquishJoystick(2);
  const FakeVJoyLog got = log();
  ASSERT_EQ(got.acquireCount, 1);
  EXPECT_EQ(got.acquires[0], 2u);
  EXPECT_EQ(got.updateCount, 1);
  ASSERT_EQ(got.relinquishCount, 1);
  EXPECT_EQ(got.relinquishes[0], 2u);
}

TEST_F(FakeDriverTest, DevicesOutsideTheDriverRangeNeverReachIt) {
  VJoyClient client(path_.c_str());
  for (int device : {0, -1, 17, 1 << 20}) {
    SCOPED_TRACE(device);
    EXPECT_FALSE(client.acquire(device));
    EXPECT_FALSE(client.update(device, position(1, 2, 3, 4, 5)));
    client.relinquish(device);
  }
  const FakeVJoyLog got = log();
  EXPECT_EQ(got.acquireCount + got.updateCount + got.relinquishCount, 0);
}

TEST_F(FakeDriverTest, ConcurrentUpdatesNeverMixTheirReports) {
  VJoyClient client(path_.c_str());
  // Each thread puts one value in all five fields, so a mixed report shows up as a field that does
  // not fit its device byte.
  auto send = [&client](int device, std::int32_t value) {
    for (int i = 0; i < 30; ++i) {
      client.update(device, position(value, value, value, value, value));
    }
  };
  std::thread first(send, 1, 0x1111);
  std::thread second(send, 2, 0x2222);
  first.join();
  second.join();
  // The log is read after both joins, when all 2 * 30 updates have returned.
  const FakeVJoyLog got = log();
  ASSERT_EQ(got.updateCount, 60);
  for (int i = 0; i < kFakeVJoyCalls && i < got.updateCount; ++i) {
    const std::uint8_t* report = got.reports[i];
    // The threads may interleave in any order, so the report's own device byte picks the expected
    // value.
    const std::int32_t value = report[0] == 1 ? 0x1111 : 0x2222;
    EXPECT_EQ(got.updateDevices[i], report[0]);
    for (std::size_t offset : {16, 20, 28, 32, 76}) {
      EXPECT_EQ(fieldAt(report, offset), value);
    }
  }
}

}  // namespace
}  // namespace vorlap
