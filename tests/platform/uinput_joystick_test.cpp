// The uinput joystick devices: failure without the kernel's uinput node, and, where the node
// can be opened, the events a device delivers.

#include "uinput/uinput_joystick.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/input.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>

namespace vorlap::uinput {
namespace {

// The low 16 bits are a circle on which values just under 65536 stand for small negatives: 60915
// is 65536 - 4621 and is held to 0. The split lies between 49152, which still counts as beyond
// full deflection and gives 32768, and 49153, which counts as below zero.
TEST(UinputJoystick, AxisValuesAreTheLowBitsReadNearTheCentreAndHeldToTheRange) {
  struct Case {
    std::int32_t reported;
    int expected;
  };
  for (const Case& c : {Case{0, 0}, Case{16384, 16384}, Case{32768, 32768}, Case{128, 128},
                        // Beyond full deflection: x = 255 gives 43164.
                        Case{43164, 32768}, Case{49152, 32768},
                        // Below: x = -200 gives -4621, reported as 60915.
                        Case{60915, 0}, Case{49153, 0}, Case{65535, 0}, Case{-4621, 0},
                        // Only the low 16 bits count.
                        Case{0x10000 + 100, 100}}) {
    EXPECT_EQ(joystickAxisValue(c.reported), c.expected) << c.reported;
  }
}

TEST(UinputJoystick, AcquisitionFailsWhereTheNodeCannotBeOpened) {
  UinputJoysticks joysticks("/nonexistent/uinput");
  for (int device : {1, 2}) {
    EXPECT_FALSE(joysticks.acquire(device));
    // A failed acquisition leaves nothing to update, and relinquishing a device that was never
    // held must be harmless.
    EXPECT_FALSE(joysticks.update(device, JoystickPosition{}));
    joysticks.relinquish(device);
  }
}

TEST(UinputJoystick, OnlyDevicesOneAndTwoExist) {
  UinputJoysticks joysticks;
  for (int device : {0, 3, -1}) {
    EXPECT_FALSE(joysticks.acquire(device));
    EXPECT_FALSE(joysticks.update(device, JoystickPosition{}));
    joysticks.relinquish(device);
  }
}

// The event node of the input device with `name`, -1 when there is none (yet).
int openDeviceNamed(const std::string& name) {
  DIR* dir = opendir("/dev/input");
  if (dir == nullptr) {
    return -1;
  }
  int found = -1;
  while (dirent* entry = readdir(dir)) {
    if (std::string(entry->d_name).rfind("event", 0) != 0) {
      continue;
    }
    const std::string path = std::string("/dev/input/") + entry->d_name;
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
      continue;
    }
    char text[256] = {};
    // The buffer is zeroed and one byte is kept back from the ioctl, so the name is terminated
    // even when it fills the space.
    if (ioctl(fd, EVIOCGNAME(sizeof text - 1), text) >= 0 && name == text) {
      // The matching descriptor stays open and passes to the caller, who closes it.
      found = fd;
      break;
    }
    close(fd);
  }
  closedir(dir);
  return found;
}

TEST(UinputJoystick, DevicesDeliverButtonsAndAxes) {
  const int probe = open("/dev/uinput", O_WRONLY | O_CLOEXEC);
  if (probe < 0) {
    GTEST_SKIP() << "/dev/uinput cannot be opened here";
  }
  close(probe);

  UinputJoysticks joysticks;
  ASSERT_TRUE(joysticks.acquire(2));
  // Acquiring a device that is already held succeeds again.
  EXPECT_TRUE(joysticks.acquire(2));
  int fd = -1;
  // Up to 200 tries 10 ms apart give the node about two seconds to appear and become readable.
  for (int i = 0; i < 200 && fd < 0; ++i) {
    fd = openDeviceNamed(joystickDeviceName(2));
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (fd < 0) {
    GTEST_SKIP() << "the device node does not appear here (no udev)";
  }
  JoystickPosition position{};
  position.device = 2;
  // Button n is bit n - 1, so bits 0, 4 and 13 are expected below as BTN_TRIGGER, + 4 and + 13.
  position.buttons = 0x2011;  // buttons 1, 5 and 14
  position.axisX = 32768;
  position.axisY = 0;
  position.axisXRot = 16384;
  position.axisYRot = 60915;
  ASSERT_TRUE(joysticks.update(2, position));

  std::map<int, int> keys;
  std::map<int, int> axes;
  pollfd p{fd, POLLIN, 0};
  // Collects events up to the first EV_SYN, which closes the report; half a second of silence also
  // ends the loop.
  while (poll(&p, 1, 500) > 0) {
    input_event e{};
    if (read(fd, &e, sizeof e) != sizeof e) {
      break;
    }
    if (e.type == EV_KEY) {
      keys[e.code] = e.value;
    } else if (e.type == EV_ABS) {
      axes[e.code] = e.value;
    } else if (e.type == EV_SYN) {
      break;
    }
  }
  close(fd);
  EXPECT_EQ(keys[BTN_TRIGGER], 1);
  EXPECT_EQ(keys[BTN_TRIGGER + 4], 1);
  EXPECT_EQ(keys[BTN_TRIGGER + 13], 1);
  // Uses count() because operator[] would insert a zero entry and hide whether an event came.
  EXPECT_EQ(keys.count(BTN_TRIGGER + 1), 0u);
  EXPECT_EQ(axes[ABS_X], 32768);
  EXPECT_EQ(axes[ABS_Y], 0);
  EXPECT_EQ(axes.count(ABS_RX), 0u);  // still at the centre it started with
  // The 60915 sent for this axis lies below the range and arrives as 0.
  EXPECT_EQ(axes[ABS_RY], 0);

  joysticks.relinquish(2);
  EXPECT_FALSE(joysticks.update(2, position));
}

}  // namespace
}  // namespace vorlap::uinput
