// Why a device cannot be made, as the program logs it; no kernel uinput node is needed.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/uinput/devices.h"

namespace vorlap::uinput {
namespace {

// Each kind of device, made on `node`; true when it was made.
struct Kind {
  // Also the text expected between the quotes of the creation error, so it must match the device's
  // own name exactly.
  const char* name;
  std::function<bool(std::string& error, const std::string& node)> create;
};

// Wraps the five differently typed factories in one signature so the tests can loop over them. The
// double negation turns the returned pointer into a bool, and a device that was made is destroyed
// again at once.
const Kind kKinds[] = {
    {kKeyboardName, [](std::string& e, const std::string& n) { return !!Keyboard::create(e, n); }},
    {kMouseName, [](std::string& e, const std::string& n) { return !!Mouse::create(e, n); }},
    {kPointerName, [](std::string& e,
                      const std::string& n) { return !!AbsolutePointer::create(800, 600, e, n); }},
    {"Vorlap gamepad 1",
     [](std::string& e, const std::string& n) { return !!Gamepad::create(1, e, n); }},
    {"Vorlap gamepad 2",
     [](std::string& e, const std::string& n) { return !!Gamepad::create(2, e, n); }},
};

TEST(Creation, AMissingNodeIsNamedWithTheSystemsReason) {
  // Opening comes before anything specific to a device, so the availability check and all five
  // factories give the same text.
  const std::string expected = "cannot open /nonexistent/uinput: No such file or directory";
  EXPECT_EQ(unavailableReason("/nonexistent/uinput"), expected);
  for (const Kind& kind : kKinds) {
    std::string error;
    EXPECT_FALSE(kind.create(error, "/nonexistent/uinput")) << kind.name;
    EXPECT_EQ(error, expected) << kind.name;
  }
}

TEST(Creation, ANodeThatIsNoUinputNodeFailsAtCreation) {
  // /dev/null can be opened, and the availability check asks for no more than that. The factories
  // get further and fail on the first uinput request, with the system's text for ENOTTY.
  EXPECT_EQ(unavailableReason("/dev/null"), "");
  for (const Kind& kind : kKinds) {
    std::string error;
    EXPECT_FALSE(kind.create(error, "/dev/null")) << kind.name;
    EXPECT_EQ(error, "cannot create \"" + std::string(kind.name) +
                         "\" on /dev/null: Inappropriate ioctl for device")
        << kind.name;
  }
}

TEST(Creation, OnlyPlayersOneAndTwoHaveGamepadsAndADesktopHasPixels) {
  for (int player : {0, 3, -1}) {
    std::string error;
    // The player is checked before the node is used; otherwise the error would be the one about
    // creating a device on /dev/null.
    EXPECT_EQ(Gamepad::create(player, error, "/dev/null"), nullptr);
    EXPECT_EQ(error, "no gamepad for player " + std::to_string(player));
  }
  struct Size {
    int width;
    int height;
  };
  // One bad dimension is enough for a refusal, and the message repeats the sizes as given: "0 x
  // 600" for the first.
  for (const Size& size : {Size{0, 600}, Size{800, 0}, Size{-1, -1}}) {
    std::string error;
    EXPECT_EQ(AbsolutePointer::create(size.width, size.height, error, "/dev/null"), nullptr);
    EXPECT_EQ(error, "no pointer for a desktop of " + std::to_string(size.width) + " x " +
                         std::to_string(size.height) + " pixels");
  }
}

}  // namespace
}  // namespace vorlap::uinput
