// The whole road on a real kernel: a datagram sent to a running VorlapWin player slot, through
// the mapping and the uinput backend, read back from the devices' event nodes; and the same
// for VorlapDeb's uinput keys. Run inside the kernel-test VM, whose loopback is its own.

#include "engine/program.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <libevdev/libevdev.h>
#include <linux/input.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/keyboard_slot.h"
#include "log/event_log.h"
#include "platform/uinput/devices.h"
#include "platform/uinput/gamepads.h"
#include "platform/uinput/uinput_key_output.h"
#include "platform/uinput/uinput_platform.h"
#include "tests/support/event_reader.h"

namespace vorlap {
namespace {

using uinput::EventReader;
using uinput::ReadEvent;
using uinput::Report;

// The one client of the tests that play a hand-held.
constexpr SenderId kClient = SenderId::udp(0x0100007F, 40000);

constexpr std::uint16_t kPort = 2001;

ReadEvent key(int code, int value) {
  return {EV_KEY, code, value};
}

// A client of the slot on the loopback.
class Client {
 public:
  Client() : socket_(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {}
  ~Client() {
    if (socket_ >= 0) {
      ::close(socket_);
    }
  }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  bool send(std::vector<std::uint8_t> datagram) const {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(kPort);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return ::sendto(socket_, datagram.data(), datagram.size(), 0,
                    reinterpret_cast<const sockaddr*>(&to),
                    sizeof to) == static_cast<ssize_t>(datagram.size());
  }

 private:
  const int socket_;
};

class ProgramOnUinput : public ::testing::Test {
 protected:
  void SetUp() override {
    eventLog().setEchoToStderr(false);
    std::string error;
    UinputPlatformOptions options;
    options.joystick = std::make_shared<UinputGamepads>();
    backend_ = openUinputPlatform(options, nullptr, &error, nullptr);
    ASSERT_NE(backend_, nullptr) << error;
    program_ = std::make_unique<Program>(*backend_);
    PlayerSlot& slot = program_->player1;
    slot.engine().setPort(kPort);
    slot.engine().setLogPrefix("2001");
    ASSERT_TRUE(slot.start());
  }

  void TearDown() override {
    if (program_ && program_->player1.engine().currentRun()) {
      program_->player1.close();
    }
    if (program_) {
      EXPECT_TRUE(program_->player1.engine().waitThreadsEnded(std::chrono::seconds(5)));
    }
    program_.reset();
    backend_.reset();
    eventLog().setEchoToStderr(true);
  }

  std::unique_ptr<Platform> backend_;
  std::unique_ptr<Program> program_;
  Client client_;
};

TEST_F(ProgramOnUinput, ButtonsTypeTheirDefaultKeysAndTheStopLetsGoOfWhatIsHeld) {
  EventReader keyboard(uinput::kKeyboardName);
  ASSERT_TRUE(keyboard.valid());
  // Up, then Up with L1, then Up alone: W down, Q down, Q up.
  ASSERT_TRUE(client_.send({'a', 0x80, 0x00, 0x00, 0x00}));
  EXPECT_EQ(keyboard.next(), Report{key(KEY_W, 1)});
  ASSERT_TRUE(client_.send({'a', 0x80, 0x80, 0x00, 0x00}));
  EXPECT_EQ(keyboard.next(), Report{key(KEY_Q, 1)});
  ASSERT_TRUE(client_.send({'a', 0x80, 0x00, 0x00, 0x00}));
  EXPECT_EQ(keyboard.next(), Report{key(KEY_Q, 0)});
  // R1 beside Up.
  ASSERT_TRUE(client_.send({'a', 0x80, 0x40, 0x00, 0x00}));
  EXPECT_EQ(keyboard.next(), Report{key(KEY_R, 1)});

  // The stop releases both keys still held.
  program_->player1.close();
  std::vector<ReadEvent> released;
  for (int i = 0; i < 2; ++i) {
    const Report report = keyboard.next();
    released.insert(released.end(), report.begin(), report.end());
  }
  std::sort(released.begin(), released.end(),
            [](const ReadEvent& a, const ReadEvent& b) { return a.code < b.code; });
  EXPECT_EQ(released, (std::vector<ReadEvent>{key(KEY_W, 0), key(KEY_R, 0)}));
  EXPECT_TRUE(keyboard.next(200).empty());
}

TEST_F(ProgramOnUinput, TheCirclePadPlacesThePointerOnTheDesktop) {
  EventReader pointer(uinput::kPointerName);
  ASSERT_TRUE(pointer.valid());
  program_->switches.padToMouse.store(1);
  // Half way right, neither up nor down: without a display to name a window, the placement
  // spans the whole desktop of 1920 x 1080.
  ASSERT_TRUE(client_.send({'b', 0x00, 78, 0, 0x00}));
  EXPECT_FALSE(pointer.next().empty());
  EXPECT_EQ(libevdev_get_event_value(pointer.device(), EV_ABS, ABS_X), 1440);
  EXPECT_EQ(libevdev_get_event_value(pointer.device(), EV_ABS, ABS_Y), 540);
  const ScreenPoint cursor = backend_->cursorPosition();
  EXPECT_EQ(cursor.x, 1440);
  EXPECT_EQ(cursor.y, 540);
}

TEST_F(ProgramOnUinput, JoystickModeMakesThePlayersGamepadAndLeavingItRemovesIt) {
  ButtonMapper& mapper = program_->player1.mapper();
  mapper.enterJoystickMode();
  ASSERT_TRUE(mapper.joystickMode());
  EventReader pad(uinput::gamepadName(1));
  ASSERT_TRUE(pad.valid());
  // B is joystick button 6, the pad's bottom face button. Before any stick has moved, a
  // report carries X and Y at 0 and both rotations at 128.
  ASSERT_TRUE(client_.send({'a', 0x04, 0x00, 0x00, 0x00}));
  EXPECT_EQ(pad.next(), (Report{key(BTN_A, 1),
                                {EV_ABS, ABS_X, 0},
                                {EV_ABS, ABS_Y, 0},
                                {EV_ABS, ABS_RX, 128},
                                {EV_ABS, ABS_RY, 128}}));
  // The circle pad full right and up drives the left stick to its ends.
  ASSERT_TRUE(client_.send({'b', 0x00, 156, 156, 0x00}));
  EXPECT_FALSE(pad.next().empty());
  const JoystickState state = mapper.joystickState();
  EXPECT_EQ(libevdev_get_event_value(pad.device(), EV_ABS, ABS_X), state.x);
  EXPECT_EQ(libevdev_get_event_value(pad.device(), EV_ABS, ABS_Y), state.y);
  EXPECT_EQ(state.x, 32768);
  EXPECT_EQ(libevdev_get_event_value(pad.device(), EV_KEY, BTN_A), 1);

  const std::string path = pad.path();
  mapper.leaveJoystickMode();
  struct stat node {};
  EXPECT_EQ(stat(path.c_str(), &node), -1);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(uinput::eventNodeNamed(uinput::gamepadName(1)), "");
}

// VorlapDeb with the uinput keys: each player's datagram handling types its own keys on the
// one keyboard both share, and closing a player's output lets go of what it holds.
TEST(DebOnUinput, EachPlayersButtonsTypeItsKeysAndClosingTheOutputLetsGo) {
  std::string error;
  std::shared_ptr<uinput::Keyboard> device = uinput::Keyboard::create(error);
  ASSERT_TRUE(device) << error;
  EventReader keyboard(uinput::kKeyboardName);
  ASSERT_TRUE(keyboard.valid());
  keyboard::UinputKeyOutput keys1(1, device);
  keyboard::UinputKeyOutput keys2(2, device);
  TurboCounters counters;
  keyboard::KeyboardSlot slot1(2001, "2001", keys1, counters);
  keyboard::KeyboardSlot slot2(2002, "2002", keys2, counters);
  slot1.openOutput();
  slot2.openOutput();
  struct Case {
    keyboard::KeyboardSlot& slot;
    std::uint8_t byte1;
    std::uint8_t byte2;
    int code;
  };
  const Case cases[] = {
      {slot1, 0x80, 0x00, KEY_UP}, {slot1, 0x01, 0x00, KEY_Z},     {slot1, 0x00, 0x04, KEY_E},
      {slot2, 0x80, 0x00, KEY_T},  {slot2, 0x01, 0x00, KEY_COMMA}, {slot2, 0x00, 0x04, KEY_O},
  };
  for (const Case& c : cases) {
    const std::uint8_t press[] = {'a', c.byte1, c.byte2};
    const std::uint8_t release[] = {'a', 0x00, 0x00};
    c.slot.engine().deliver(press, sizeof press, kClient);
    EXPECT_EQ(keyboard.next(), Report{key(c.code, 1)}) << c.code;
    c.slot.engine().deliver(release, sizeof release, kClient);
    EXPECT_EQ(keyboard.next(), Report{key(c.code, 0)}) << c.code;
  }
  const std::uint8_t held[] = {'a', 0x40, 0x00};
  slot2.engine().deliver(held, sizeof held, kClient);
  EXPECT_EQ(keyboard.next(), Report{key(KEY_G, 1)});
  slot2.closeOutput();
  EXPECT_EQ(keyboard.next(), Report{key(KEY_G, 0)});
  slot1.closeOutput();
  EXPECT_TRUE(keyboard.next(200).empty());
}

}  // namespace
}  // namespace vorlap
