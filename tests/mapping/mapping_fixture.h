#pragma once
// Shared set-up of the mapping tests: a recording backend, switches at their start values,
// empty press tables and two fresh player slots.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "protocol/pad_packet.h"
#include "win/link/player_slot.h"
#include "win/mapping/mouse_assist.h"
#include "win/mapping/switches.h"
#include "win/platform/recording_platform.h"

namespace vorlap::testing {

inline std::string keyDown(int scanCode) {
  char text[32];
  std::snprintf(text, sizeof text, "keyDown 0x%x", scanCode);
  return text;
}

inline std::string keyUp(int scanCode) {
  char text[32];
  std::snprintf(text, sizeof text, "keyUp 0x%x", scanCode);
  return text;
}

inline std::string joystickReport(int device, unsigned buttons, int x = 0, int y = 0, int rx = 128,
                                  int ry = 128) {
  char text[96];
  std::snprintf(text, sizeof text, "update %d buttons=0x%x x=%d y=%d rx=%d ry=%d", device, buttons,
                x, y, rx, ry);
  return text;
}

// A button datagram: byte 1, byte 2, byte 3 (Press1..Press8) and the layer.
using Datagram = std::array<std::uint8_t, kPacketSize>;
inline Datagram buttons(std::uint8_t byte1, std::uint8_t byte2 = 0, std::uint8_t press = 0,
                        std::uint8_t layer = 0) {
  return {kButtonPacket, byte1, byte2, press, layer};
}

class MappingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    installPlatform(&recording);
    Switches& s = switches();
    s.udlrToMouse.store(0);
    s.udlrLclick.store(1);
    s.udlrCombine.store(0);
    s.mouseSpeed.store(3);
    s.ybxaCombine.store(0);
    s.selectStartCombine.store(0);
    s.turboY.store(0);
    s.turboB.store(0);
    s.turboX.store(0);
    s.turboA.store(0);
    for (auto& table : mouseAssist().pressTables) {
      for (auto& entry : table) {
        entry.store(0);
      }
    }
  }

  void TearDown() override { installPlatform(nullptr); }

  static void setEntry(int player, int index, std::int32_t value) {
    mouseAssist().pressTables[player - 1][index].store(value);
  }

  // What the receive loop does with a button datagram: the change test, the dispatch, the
  // copy into the previous datagram.
  static void receive(PlayerSlot& slot, Datagram datagram, std::uint16_t senderPort) {
    slot.senderPort.store(senderPort);
    if (buttonPayloadChanged(datagram.data(), slot.previousA)) {
      slot.handleButtonDatagram(datagram.data(), slot.previousA, senderPort);
      std::memcpy(slot.previousA, datagram.data(), kPacketSize);
    }
  }

  // Recorded key and mouse-button events only.
  std::vector<std::string> keysAndButtons() const {
    std::vector<std::string> lines;
    for (const std::string& line : recording.described()) {
      if (line.rfind("key", 0) == 0 || line.rfind("mouse", 0) == 0) {
        lines.push_back(line);
      }
    }
    return lines;
  }

  RecordingPlatform recording;
  std::unique_ptr<PlayerSlot> slot1 = std::make_unique<PlayerSlot>(1);
  std::unique_ptr<PlayerSlot> slot2 = std::make_unique<PlayerSlot>(2);
};

}  // namespace vorlap::testing
